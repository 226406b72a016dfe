package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.function.IntSupplier;
import java.util.function.Supplier;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.function.Executable;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiRect;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/**
 * What Java sees after a call whose arguments it changed while NPP ran (the
 * stand-in runs the change inside the NPP call, as another thread could make
 * it): the completion works on what the arguments hold when it comes to
 * them, not on what the conversion read, and makes every write-back even
 * where it would store what is already there.
 */
class MidCallTest
{
    private static final NppiSize SIZE = new NppiSize(1, 1);
    private static final NppiRect ROI = new NppiRect(0, 0, 1, 1);
    private static final int INTERNAL_ERROR = 0x10000001;

    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    /** What a call came to: its answer, or the exception it raised. */
    private static final class Outcome
    {
        private final int answer;
        private final RuntimeException thrown;

        Outcome(int answer, RuntimeException thrown)
        {
            this.answer = answer;
            this.thrown = thrown;
        }

        /** Makes the call: its answer, or what it raised. */
        static Outcome of(IntSupplier call)
        {
            try {
                return new Outcome(call.getAsInt(), null);
            } catch (RuntimeException e) {
                return new Outcome(INTERNAL_ERROR, e);
            }
        }

        int answer()
        {
            if (thrown != null) {
                throw new AssertionError("the call raised " + thrown, thrown);
            }
            return answer;
        }

        RuntimeException thrown()
        {
            assertNotNull(thrown, "the call answered " + answer + " (0x" + Integer.toHexString(answer) + ") and raised nothing");
            return thrown;
        }
    }

    /** Makes the call, with the change made inside its NPP call; checks that the change ran there. */
    private static Outcome whileNppRuns(Runnable change, IntSupplier call)
    {
        boolean[] ran = {false};
        NppStub.duringNextCall(() -> {
            change.run();
            ran[0] = true;
        });
        Outcome outcome = Outcome.of(call);
        if (NppStub.hookFailure() != null) {
            fail("the change failed", NppStub.hookFailure());
        }
        assertTrue(ran[0], "the change was made inside the NPP call");
        assertEquals(1, NppStub.calls().length, "NPP ran once");
        return outcome;
    }

    /**
     * Makes the call, with the change made by another thread while the call waits inside NPP: for
     * calls that hold Java arrays, during which the calling thread may make no JNI call.
     */
    private static Outcome whileNppWaits(Runnable change, IntSupplier call) throws InterruptedException
    {
        boolean[] ran = {false};
        boolean[] resumed = {false};
        Throwable[] failed = {null};
        NppStub.pauseNextCall();
        Thread other = new Thread(() -> {
            try {
                if (NppStub.awaitPausedCall(30_000)) {
                    change.run();
                    ran[0] = true;
                }
            } catch (Throwable t) {
                failed[0] = t;
            } finally {
                resumed[0] = NppStub.resumePausedCall();
            }
        }, "change while NPP waits");
        other.start();
        Outcome outcome = Outcome.of(call);
        other.join();
        if (failed[0] != null) {
            fail("the change failed", failed[0]);
        }
        assertTrue(ran[0] && resumed[0], "the change was made while the NPP call waited");
        assertEquals(1, NppStub.calls().length, "NPP ran once");
        return outcome;
    }

    private static int add(NativePointerObject pSrc1)
    {
        return Rararu.nppiAdd_8u_C1RSfsNative(pSrc1, 1, TestPointers.at(0x30000), 2, TestPointers.at(0x40000), 3, SIZE, 0);
    }

    private static int warp(double[][] coeffs)
    {
        return Rararu.nppiWarpAffine_8u_C1RNative(TestPointers.at(0x10000), SIZE, 1, ROI, TestPointers.at(0x20000), 1, ROI,
            coeffs, 1);
    }

    private static void assertPointer(long address, long byteOffset, Pointer p, String what)
    {
        assertEquals(address, p.getNativePointer(), what + ": nativePointer");
        assertEquals(byteOffset, p.getByteOffset(), what + ": byteOffset");
    }

    private static void assertRaised(Class<? extends RuntimeException> type, String message, Outcome outcome)
    {
        RuntimeException e = outcome.thrown();
        assertInstanceOf(type, e);
        assertEquals(message, e.getMessage());
    }

    private static DynamicTest row(String name, Executable body)
    {
        return DynamicTest.dynamicTest(name, () -> {
            NppStub.reset();
            try {
                body.execute();
            } finally {
                NppStub.reset();
            }
        });
    }

    // The element an array of pointers starts with in the rows below: an address
    // and an offset, so that a write-back into it shows in both fields.
    private static Pointer first()
    {
        return TestPointers.at(0x1000).withByteOffset(16);
    }

    @TestFactory
    Stream<DynamicTest> javaChangesArgumentsWhileNppRuns()
    {
        return Stream.of(
            row("pointers replaced by a longer array: its first n elements receive the addresses", () -> {
                Pointer d0 = first();
                Pointer p = Pointer.to(d0, TestPointers.at(0x2000));
                Pointer n0 = new Pointer().withByteOffset(4);
                NativePointerObject n1 = TestPointers.plain(0x9999);
                Pointer n2 = TestPointers.at(0x7777).withByteOffset(1);
                assertEquals(0, whileNppRuns(() -> TestPointers.setPointers(p, new NativePointerObject[] {n0, n1, n2}),
                    () -> add(p)).answer());
                assertPointer(0x1010, 0, n0, "n0");
                assertEquals(0x2000, n1.getNativePointer(), "n1");
                assertPointer(0x7777, 1, n2, "n2, past the length the call began with");
                assertPointer(0x1000, 16, d0, "the dropped element");
            }),
            row("pointers replaced by a shorter array: only its elements receive addresses", () -> {
                Pointer d0 = first();
                Pointer d1 = TestPointers.at(0x2000).withByteOffset(8);
                Pointer p = Pointer.to(d0, d1);
                Pointer n0 = TestPointers.at(0x5000);
                assertEquals(0, whileNppRuns(() -> TestPointers.setPointers(p, new NativePointerObject[] {n0}),
                    () -> add(p)).answer());
                assertPointer(0x1010, 0, n0, "n0");
                assertPointer(0x1000, 16, d0, "the dropped element 0");
                assertPointer(0x2000, 8, d1, "the dropped element 1");
            }),
            row("pointers set to null: counts as no elements, nothing is written", () -> {
                Pointer d0 = first();
                Pointer d1 = TestPointers.at(0x2000).withByteOffset(8);
                Pointer p = Pointer.to(d0, d1);
                assertEquals(0, whileNppRuns(() -> TestPointers.setPointers(p, null), () -> add(p)).answer());
                assertPointer(0x1000, 16, d0, "the dropped element 0");
                assertPointer(0x2000, 8, d1, "the dropped element 1");
            }),
            row("an element of the caller's own array replaced: the new element receives the address", () -> {
                Pointer d0 = first();
                NativePointerObject[] elements = {d0, TestPointers.at(0x2000)};
                Pointer n0 = new Pointer();
                assertEquals(0, whileNppRuns(() -> elements[0] = n0, () -> add(Pointer.to(elements))).answer());
                assertPointer(0x1010, 0, n0, "the new element");
                assertPointer(0x1000, 16, d0, "the replaced element");
            }),
            row("an element of the caller's own array set to null while its entry holds an address", () -> {
                Pointer d0 = first();
                NativePointerObject[] elements = {d0, TestPointers.at(0x2000)};
                assertRaised(NullPointerException.class, Messages.POINTER_TO_NULL,
                    whileNppRuns(() -> elements[1] = null, () -> add(Pointer.to(elements))));
                assertPointer(0x1010, 0, d0, "the element before the null one");
            }),
            row("the elements' own fields changed: each ends with the address in its entry", () -> {
                Pointer d0 = TestPointers.at(0x1000);
                NativePointerObject d1 = TestPointers.plain(0x2000);
                Pointer d2 = TestPointers.at(0x3000);
                assertEquals(0, whileNppRuns(() -> {
                    TestPointers.setNativePointer(d0, 0x7777);
                    TestPointers.setNativePointer(d1, 0x8888);
                    TestPointers.setByteOffset(d2, 8);
                }, () -> add(Pointer.to(d0, d1, d2))).answer());
                assertPointer(0x1000, 0, d0, "a pelora.Pointer whose address changed");
                assertEquals(0x2000, d1.getNativePointer(), "a plain NativePointerObject whose address changed");
                assertPointer(0x3000, 0, d2, "a pelora.Pointer whose byteOffset changed");
            }),
            row("NPP writes entry 0 of an array of pointers that Java replaces: the address reaches the new array", () -> {
                Pointer state = new Pointer();
                Pointer ppState = Pointer.to(state);
                Pointer fresh = new Pointer();
                NppStub.poke(1, 0, NppStub.longBytes(0xabc000L));
                assertEquals(0, whileNppRuns(() -> TestPointers.setPointers(ppState, new NativePointerObject[] {fresh}),
                    () -> Rararu.nppiGraphcutInitAllocNative(new NppiSize(16, 16), ppState, TestPointers.at(0x40000))).answer());
                assertPointer(0xabc000L, 0, fresh, "the element found at release");
                assertPointer(0, 0, state, "the dropped element");
            }),
            row("a value array that NPP only reads, changed: the values read are written back", () -> {
                int[] steps = {10, 20, 30, 40};
                assertEquals(0, whileNppRuns(() -> {
                    steps[1] = 99;
                    steps[3] = 41;
                }, () -> Rararu.nppiYCbCr420ToRGB_8u_P3C3RNative(
                    Pointer.to(TestPointers.at(0x1000), TestPointers.at(0x2000), TestPointers.at(0x3000)), steps,
                    TestPointers.at(0x4000), 3, SIZE)).answer());
                assertArrayEquals(new int[] {10, 20, 30, 41}, steps, "the first three back as read, the fourth not touched");
            }),
            row("matrix cells changed: the matrix is copied back row by row", () -> {
                double[][] coeffs = {{1, 2, 3}, {4, 5, 6}};
                assertEquals(0, whileNppRuns(() -> {
                    coeffs[0][1] = 99;
                    coeffs[1][2] = 98;
                }, () -> warp(coeffs)).answer());
                assertArrayEquals(new double[] {1, 2, 3}, coeffs[0]);
                assertArrayEquals(new double[] {4, 5, 6}, coeffs[1]);
            }),
            row("a matrix row replaced: the row found at the copy-back receives it", () -> {
                double[] old = {4, 5, 6};
                double[][] coeffs = {{1, 2, 3}, old};
                double[] replacement = {0, 0, 0, 7};
                assertEquals(0, whileNppRuns(() -> {
                    old[0] = 50;
                    coeffs[1] = replacement;
                }, () -> warp(coeffs)).answer());
                assertArrayEquals(new double[] {4, 5, 6, 7}, replacement, "the new row, its element past the counted columns kept");
                assertArrayEquals(new double[] {50, 5, 6}, old, "the dropped row");
            }),
            row("a matrix row set to null or made too short: the copy-back checks as the read does", () -> {
                Object[][] cases = {
                    {null, NullPointerException.class, Messages.NULL_ROW},
                    {new double[2], ArrayIndexOutOfBoundsException.class, Messages.ARRAY_TOO_SHORT},
                };
                for (Object[] c : cases) {
                    NppStub.reset();
                    double[][] coeffs = {{1, 2, 3}, {4, 5, 6}};
                    @SuppressWarnings("unchecked")
                    Class<? extends RuntimeException> type = (Class<? extends RuntimeException>) c[1];
                    assertRaised(type, (String) c[2], whileNppRuns(() -> coeffs[1] = (double[]) c[0], () -> warp(coeffs)));
                }
            }),
            row("the log level raised from 5 to 6: the release lines are printed", () -> {
                ChildJvm child = probe("raise");
                assertTrue(Pattern.compile(Pattern.quote("Executing nppiAdd_8u_C1RSfs(") + "[^\n]*\n"
                    + Pattern.quote("Releasing PointersArrayPointerData\nReleasing NativePointerData\n"
                        + "Releasing NativePointerData\nReleasing NativePointerData\nReleasing NativePointerData\n"))
                    .matcher(child.out).matches(), child::toString);
            }),
            row("the log level lowered from 6 to 1: no release line", () -> {
                ChildJvm child = probe("lower");
                assertTrue(child.out.startsWith("Executing nppiAdd_8u_C1RSfs("), child::toString);
                assertEquals(5, count(child.out, "Initializing pointer data for Java NativePointerObject "),
                    "every view was traced at level 6 before the change\n" + child);
                assertFalse(child.out.contains("Releasing"), child::toString);
            }));
    }

    /**
     * Element 0 of an array of pointers set to null while NPP runs, for each form of view the call
     * made for it: its entry holds an address, so the release refuses it whatever that address
     * was, and ends the write-back there (element 1 keeps its fields).
     */
    @TestFactory
    Stream<DynamicTest> aNullElementAtReleaseIsRefusedForEveryKindOfElement()
    {
        Object[][] kinds = {
            {"a device pointer", (Supplier<NativePointerObject>) () -> TestPointers.at(0x1000), false},
            {"a direct buffer", (Supplier<NativePointerObject>) () -> Pointer.to(ByteBuffer.allocateDirect(8)), false},
            {"an array-backed buffer", (Supplier<NativePointerObject>) () -> Pointer.to(new byte[8]), true},
            {"a nested array of pointers", (Supplier<NativePointerObject>) () -> Pointer.to(TestPointers.at(0x9000)), false},
        };
        return Stream.of(kinds).map(k -> row("element 0 " + k[0] + ", set to null", () -> {
            @SuppressWarnings("unchecked")
            NativePointerObject e0 = ((Supplier<NativePointerObject>) k[1]).get();
            Pointer e1 = TestPointers.at(0x2000).withByteOffset(8);
            long before = e0.getNativePointer();
            NativePointerObject[] elements = {e0, e1};
            Runnable change = () -> elements[0] = null;
            IntSupplier call = () -> add(Pointer.to(elements));
            Outcome outcome = (Boolean) k[2] ? whileNppWaits(change, call) : whileNppRuns(change, call);
            assertRaised(NullPointerException.class, Messages.POINTER_TO_NULL, outcome);
            assertPointer(0x2000, 8, e1, "element 1, after the refused one");
            assertEquals(before, e0.getNativePointer(), "the element dropped from the array is not written");
        }));
    }

    private static ChildJvm probe(String scenario) throws Exception
    {
        ChildJvm child = ChildJvm.run(MidCallProbeMain.class, scenario);
        assertEquals(0, child.exitCode, child::toString);
        assertEquals("0", String.join(",", child.errLines("status ")), child::toString);
        assertEquals("true", String.join(",", child.errLines("changed during the call ")), child::toString);
        return child;
    }

    private static int count(String text, String part)
    {
        int n = 0;
        for (Matcher m = Pattern.compile(Pattern.quote(part)).matcher(text); m.find();) {
            n++;
        }
        return n;
    }

    private static byte[] doubles(double... v)
    {
        ByteBuffer b = ByteBuffer.allocate(8 * v.length).order(ByteOrder.nativeOrder());
        for (double d : v) {
            b.putDouble(d);
        }
        return b.array();
    }

    /**
     * Value arrays that NPP fills, with no other parameter written before them: what NPP wrote
     * reaches Java, the first n elements and no more.
     */
    @TestFactory
    Stream<DynamicTest> valuesNppWritesReachTheValueArrays()
    {
        return Stream.of(
            row("aMin and aMax of nppiMinMax_8u_C4R", () -> {
                byte[] min = {1, 1, 1, 1, 9};
                byte[] max = {2, 2, 2, 2};
                NppStub.poke(3, 0, new byte[] {3, 4, 5, 6});
                NppStub.poke(4, 0, new byte[] {(byte) 250, 7, 8, (byte) 0xff});
                assertEquals(0, Rararu.nppiMinMax_8u_C4RNative(TestPointers.at(0x1000), 4, SIZE, min, max, TestPointers.at(0x2000)));
                assertArrayEquals(new byte[] {3, 4, 5, 6, 9}, min, "aMin, its element past n kept");
                assertArrayEquals(new byte[] {(byte) 250, 7, 8, -1}, max, "aMax");
            }),
            row("aSum of nppiSum_8u_C4R", () -> {
                double[] sum = {0, 0, 0, 0};
                NppStub.poke(4, 0, doubles(1.5, -2, 1e300, Double.MIN_VALUE));
                assertEquals(0, Rararu.nppiSum_8u_C4RNative(TestPointers.at(0x1000), 4, SIZE, TestPointers.at(0x2000), sum));
                assertArrayEquals(new double[] {1.5, -2, 1e300, Double.MIN_VALUE}, sum, "aSum");
            }));
    }
}
