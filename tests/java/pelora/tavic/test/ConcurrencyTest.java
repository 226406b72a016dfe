package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicLong;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;
import pelora.tavic.stub.NppStub;
import pelora.tavic.test.Catalog.Call;
import pelora.tavic.test.Catalog.Wrapper;

/**
 * Eight threads calling wrappers at once, on pointer objects of their own
 * and on pointer objects all of them share (device pointers, direct and
 * array-backed buffers, arrays of pointers): every call answers NPP's status.
 */
class ConcurrencyTest
{
    private static final int THREADS = 8;
    private static final int CALLS_PER_THREAD = 20000;
    private static final int STATUS = 5;

    @BeforeEach
    void quiet()
    {
        NppStub.reset();
        NppStub.setQuiet(true);  // no journal: the threads would only contend for it
        NppStub.setStatus(STATUS);
    }

    @AfterEach
    void restore()
    {
        NppStub.reset();
    }

    /**
     * One of each kind of pointer object. The array of pointers has 16 entries, the most that
     * any wrapper's NPP function reads through one pointer (a 64-entry 16-bit table).
     */
    private static NativePointerObject[] pointerSet(long base)
    {
        NativePointerObject[] entries = new NativePointerObject[16];
        entries[0] = TestPointers.at(base + 4096);
        entries[1] = Pointer.to(ByteBuffer.allocateDirect(64));
        entries[2] = Pointer.to(new int[16]);
        entries[3] = Pointer.to(TestPointers.at(base + 8192), Pointer.to(new short[8]));
        for (int i = 4; i < entries.length; i++) {
            entries[i] = TestPointers.at(base + 12288 + 64 * i);
        }
        return new NativePointerObject[] {
            TestPointers.at(base).withByteOffset(16),
            Pointer.to(ByteBuffer.allocateDirect(256)),
            Pointer.to(new float[64]),
            Pointer.to(entries),
            TestPointers.plain(base + 64),
        };
    }

    @Test
    void eightThreadsSharingAndNotSharingPointerObjects() throws Exception
    {
        // Wrappers of every kind sequence, with the catalog's arguments.
        List<Wrapper> wrappers = new ArrayList<>();
        java.util.Set<String> seen = new java.util.HashSet<>();
        for (Wrapper w : Catalog.wrappers()) {
            StringBuilder key = new StringBuilder(w.result);
            w.params.forEach(p -> key.append(' ').append(p.kind).append(Arrays.toString(p.counts)).append(p.javaType));
            if (seen.add(key.toString())) {
                wrappers.add(w);
            }
        }
        NativePointerObject[] shared = pointerSet(0x100000);
        CyclicBarrier start = new CyclicBarrier(THREADS);
        AtomicLong calls = new AtomicLong();
        List<Throwable> failures = Collections.synchronizedList(new ArrayList<>());
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int id = t;
            Thread thread = new Thread(() -> {
                try {
                    NativePointerObject[] own = pointerSet(0x1000000L * (id + 1));
                    List<Call> prepared = new ArrayList<>();
                    for (Wrapper w : wrappers) {
                        prepared.add(new Call(w));
                    }
                    start.await();
                    for (int n = 0; n < CALLS_PER_THREAD; n++) {
                        Call call = prepared.get((n * 7 + id) % prepared.size());
                        Wrapper w = call.wrapper;
                        Object[] args = call.args.clone();
                        NativePointerObject[] set = (n & 1) == 0 ? shared : own;
                        for (int i = 0; i < args.length; i++) {
                            if (w.params.get(i).kind.equals("pointer")) {
                                args[i] = set[(n + i) % set.length];
                            }
                        }
                        Object answer = w.invoke(args);
                        if (w.result.equals("status")) {
                            assertEquals(STATUS, answer, w.name);
                        } else if (w.result.equals("typedpointer")) {
                            Rararu.nppiFreeNative((TypedPointer) answer);
                        }
                        calls.incrementAndGet();
                    }
                } catch (Throwable e) {
                    failures.add(e);
                }
            }, "caller-" + t);
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join(120000);
            assertTrue(!thread.isAlive(), thread.getName() + " did not end");
        }
        if (!failures.isEmpty()) {
            AssertionError e = new AssertionError(failures.size() + " thread(s) failed: " + failures.get(0), failures.get(0));
            failures.stream().skip(1).forEach(e::addSuppressed);
            throw e;
        }
        assertEquals((long) THREADS * CALLS_PER_THREAD, calls.get());
        System.out.println("threads: " + THREADS + " x " + CALLS_PER_THREAD + " calls over " + wrappers.size()
            + " wrappers");
    }
}
