package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.lang.ref.WeakReference;
import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.nio.DoubleBuffer;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.LongBuffer;
import java.nio.ShortBuffer;
import java.util.Arrays;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/**
 * No address outside the memory it stands for reaches NPP: byte offsets stay inside buffers, Java
 * arrays and arrays of pointers, memory that NPP reads or writes a fixed amount of holds that much,
 * and direct buffers stay alive while NPP uses them.
 */
class BoundsTest
{
    private static final Pointer SRC2 = TestPointers.at(0x2000);
    private static final Pointer DST = TestPointers.at(0x3000);
    private static final NppiSize SIZE = new NppiSize(4, 4);

    private static final String OUTSIDE = Messages.OFFSET_OUTSIDE;
    private static final String MISALIGNED = Messages.OFFSET_MISALIGNED;
    private static final String SMALL = Messages.TOO_SMALL;

    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    /** What a call did: the refusal's message, or null and the bytes NPP found at argument 0. */
    private static final class Outcome
    {
        String refusal;
        byte[] found;
    }

    /**
     * Runs the call with capture of count bytes at argument 0; a refused call must answer the
     * failure status, raise an IllegalArgumentException and leave the journal empty.
     */
    private static Outcome run(int count, Supplier<Integer> call)
    {
        NppStub.reset();
        NppStub.capture(0, Math.max(count, 0));
        Outcome o = new Outcome();
        int answer;
        try {
            answer = call.get();
        } catch (IllegalArgumentException e) {
            o.refusal = e.getMessage();
            assertEquals(0, NppStub.calls().length, "NPP called after " + e.getMessage());
            return o;
        }
        assertEquals(0, answer);
        o.found = NppStub.captured(NppStub.onlyCall(), 0);
        return o;
    }

    /** Expectation for a refusal: "Parameter 'p' <cause> for function". */
    private static String refused(String parameter, String cause, String function)
    {
        return Messages.refusedParameter(parameter, cause, function);
    }

    private static byte[] counting(int n)
    {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) {
            b[i] = (byte) (0x40 + i);
        }
        return b;
    }

    private static int[] countingInts(int n)
    {
        ByteBuffer b = ByteBuffer.wrap(counting(4 * n)).order(ByteOrder.nativeOrder());
        int[] v = new int[n];
        b.asIntBuffer().get(v);
        return v;
    }

    private static byte[] slice(byte[] b, int from)
    {
        return Arrays.copyOfRange(b, from, b.length);
    }

    /** Every kind of 16 bytes the library can measure, each holding counting bytes from 0x40. */
    private static Object[][] sixteenBytes()
    {
        ByteBuffer direct = ByteBuffer.allocateDirect(16);
        direct.put(counting(16));
        ByteBuffer forInts = ByteBuffer.allocateDirect(16);
        forInts.put(counting(16)).rewind();
        return new Object[][] {
            // name, the memory as a pointer, its element size
            {"direct byte buffer", Pointer.to(direct), 1},
            {"direct int buffer", Pointer.to(forInts.asIntBuffer()), 4},
            {"byte array", Pointer.to(counting(16)), 1},
            {"int array", Pointer.to(countingInts(4)), 4},
            {"array of two pointers", Pointer.to(TestPointers.at(0x4746454443424140L), TestPointers.at(0x4f4e4d4c4b4a4948L)), 8},
        };
    }

    @Test
    void offsetsIntoSixteenMeasuredBytesOfAPlainPointer()
    {
        String f = "nppiAdd_8u_C1RSfs";
        for (Object[] memory : sixteenBytes()) {
            long entry = ((Integer) memory[2]).longValue();
            Object[][] cases = {
                // byte offset, refusal (null: accepted)
                {-1L, OUTSIDE}, {-4096L, OUTSIDE}, {Long.MIN_VALUE, OUTSIDE},
                {0L, null}, {1L, null}, {15L, null},
                {16L, null},  // exactly at the end: nothing left, nothing NPP is known to use
                {17L, OUTSIDE}, {16L + entry, OUTSIDE}, {1L << 20, OUTSIDE}, {Long.MAX_VALUE, OUTSIDE},
            };
            for (Object[] c : cases) {
                long offset = (Long) c[0];
                Pointer p = ((Pointer) memory[1]).withByteOffset(offset);
                String what = memory[0] + " + " + offset;
                int left = (int) Math.max(0, Math.min(16, 16 - offset));
                Outcome o = run(left, () -> Rararu.nppiAdd_8u_C1RSfsNative(p, 1, SRC2, 2, DST, 3, SIZE, 0));
                if (c[1] == null) {
                    assertNull(o.refusal, what);
                    assertArrayEquals(slice(counting(16), (int) offset), o.found, what);
                } else {
                    assertEquals(refused("pSrc1", (String) c[1], f), o.refusal, what);
                }
            }
        }
    }

    /** A Java element type: its size, its view of bytes, and a Java array holding such a view's elements. */
    private static final class ElementType
    {
        final String name;
        final int size;
        final Function<ByteBuffer, Buffer> view;
        final Function<Buffer, Pointer> array;

        ElementType(String name, int size, Function<ByteBuffer, Buffer> view, Function<Buffer, Pointer> array)
        {
            this.name = name;
            this.size = size;
            this.view = view;
            this.array = array;
        }

        @Override
        public String toString()
        {
            return name;
        }
    }

    private static final ElementType[] ELEMENT_TYPES = {
        // Java type, element size, the view, three elements of the view in a Java array
        new ElementType("byte", 1, b -> b, v -> { byte[] a = new byte[3]; ((ByteBuffer) v).get(a); return Pointer.to(a); }),
        new ElementType("char", 2, ByteBuffer::asCharBuffer, v -> { char[] a = new char[3]; ((CharBuffer) v).get(a); return Pointer.to(a); }),
        new ElementType("short", 2, ByteBuffer::asShortBuffer, v -> { short[] a = new short[3]; ((ShortBuffer) v).get(a); return Pointer.to(a); }),
        new ElementType("int", 4, ByteBuffer::asIntBuffer, v -> { int[] a = new int[3]; ((IntBuffer) v).get(a); return Pointer.to(a); }),
        new ElementType("long", 8, ByteBuffer::asLongBuffer, v -> { long[] a = new long[3]; ((LongBuffer) v).get(a); return Pointer.to(a); }),
        new ElementType("float", 4, ByteBuffer::asFloatBuffer, v -> { float[] a = new float[3]; ((FloatBuffer) v).get(a); return Pointer.to(a); }),
        new ElementType("double", 8, ByteBuffer::asDoubleBuffer, v -> { double[] a = new double[3]; ((DoubleBuffer) v).get(a); return Pointer.to(a); }),
    };

    /** Every element type in a Java array and in a direct buffer. */
    static Stream<Arguments> threeElementsOfEveryType()
    {
        return Arrays.stream(ELEMENT_TYPES).flatMap(t -> Stream.of(Arguments.of(t, false), Arguments.of(t, true)));
    }

    /**
     * Three elements of one type, array-backed or direct, holding counting bytes from 0x40: the
     * memory is measured in its own elements, so the end of three elements is the last offset
     * accepted, one element and one byte past it are refused, and an offset into the last element
     * reaches NPP as that element's address.
     */
    @ParameterizedTest(name = "{0} elements, direct buffer: {1}")
    @MethodSource("threeElementsOfEveryType")
    void theEndOfThreeElementsOfEveryTypeIsTheLastOffset(ElementType type, boolean direct)
    {
        String f = "nppiAdd_8u_C1RSfs";
        int end = 3 * type.size;
        Object[][] cases = {
            // byte offset, refusal (null: accepted)
            {(long) end - type.size, null}, {(long) end - 1, null}, {(long) end, null},
            {(long) end + 1, OUTSIDE}, {(long) end + type.size, OUTSIDE}, {(long) end + 2 * type.size, OUTSIDE},
            {-1L, OUTSIDE}, {(long) -type.size, OUTSIDE},
        };
        for (Object[] c : cases) {
            long offset = (Long) c[0];
            ByteBuffer bytes = direct ? ByteBuffer.allocateDirect(end) : ByteBuffer.allocate(end);
            bytes.order(ByteOrder.nativeOrder()).put(counting(end)).rewind();
            Buffer view = type.view.apply(bytes);
            Pointer p = (direct ? Pointer.to(view) : type.array.apply(view)).withByteOffset(offset);
            String what = (direct ? "direct " + type + " buffer" : type + "[3]") + " + " + offset;
            int left = (int) Math.max(0, end - offset);
            Outcome o = run(left, () -> Rararu.nppiAdd_8u_C1RSfsNative(p, 1, SRC2, 2, DST, 3, SIZE, 0));
            if (c[1] == null) {
                assertNull(o.refusal, what);
                assertArrayEquals(slice(counting(end), (int) offset), o.found, what);
            } else {
                assertEquals(refused("pSrc1", (String) c[1], f), o.refusal, what);
            }
        }
    }

    @Test
    void aDeviceAddressKeepsItsPlainSum()
    {
        for (long offset : new long[] {-4096, 1L << 40, Long.MAX_VALUE, Long.MIN_VALUE}) {
            NppStub.reset();
            assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(TestPointers.at(0x10000).withByteOffset(offset), 1, SRC2, 2, DST,
                3, SIZE, 0));
            assertTrue(NppStub.onlyCall().contains("pSrc1=0x" + Long.toHexString(0x10000 + offset) + ","), NppStub.onlyCall());
        }
    }

    private static Pointer planes(int n, long base)
    {
        NativePointerObject[] p = new NativePointerObject[n];
        for (int i = 0; i < n; i++) {
            p[i] = TestPointers.at(base + 0x100 * i);
        }
        return Pointer.to(p);
    }

    @Test
    void offsetsIntoTheEntriesOfAPointerToPointers()
    {
        String f = "nppiYCbCrToRGB_8u_P3R";
        Object[][] cases = {
            // byte offset into four plane pointers, refusal (null: accepted)
            {0L, null}, {8L, null},
            {16L, SMALL}, {32L, SMALL},          // two entries left, none left
            {4L, MISALIGNED}, {31L, MISALIGNED},
            {33L, OUTSIDE}, {40L, OUTSIDE}, {-8L, OUTSIDE}, {Long.MIN_VALUE, OUTSIDE}, {Long.MAX_VALUE, OUTSIDE},
            {(1L << 20), OUTSIDE},
        };
        for (Object[] c : cases) {
            long offset = (Long) c[0];
            Pointer src = planes(4, 0x10000).withByteOffset(offset);
            Outcome o = run(24, () -> Rararu.nppiYCbCrToRGB_8u_P3RNative(src, 1, planes(3, 0x20000), 2, SIZE));
            if (c[1] == null) {
                assertNull(o.refusal, "offset " + offset);
                int first = (int) offset / 8;
                long[] expected = {0x10000 + 0x100 * first, 0x10100 + 0x100 * first, 0x10200 + 0x100 * first};
                assertArrayEquals(NppStub.longBytes(expected), o.found, "offset " + offset);
            } else {
                assertEquals(refused("pSrc", (String) c[1], f), o.refusal, "offset " + offset);
            }
        }
    }

    /**
     * Only the library's own native array of pointers is held to whole entries: a Java array or a
     * buffer given where NPP takes planes is the caller's memory, and an offset between its
     * entries reaches NPP.
     */
    @Test
    void aBufferWhereNppTakesPlanesMayStartBetweenEntries()
    {
        String f = "nppiYCbCrToRGB_8u_P3R";
        IntBuffer direct = ByteBuffer.allocateDirect(40).order(ByteOrder.nativeOrder()).asIntBuffer();
        direct.put(countingInts(10));
        Pointer[] sources = {Pointer.to(countingInts(10)).withByteOffset(4), Pointer.to(direct).withByteOffset(4)};
        for (Pointer src : sources) {
            Outcome o = run(24, () -> Rararu.nppiYCbCrToRGB_8u_P3RNative(src, 1, planes(3, 0x20000), 2, SIZE));
            assertNull(o.refusal, f + " with " + src);
            assertArrayEquals(Arrays.copyOfRange(counting(40), 4, 28), o.found, f + " with " + src);
        }
    }

    @Test
    void aPlanarConversionWithTwoOfItsThreePlanesIsRefusedAndWritesNothingBack()
    {
        String f = "nppiYCbCrToRGB_8u_P3R";
        Outcome o = run(0, () -> Rararu.nppiYCbCrToRGB_8u_P3RNative(planes(2, 0x10000), 1, planes(3, 0x20000), 2, SIZE));
        assertEquals(refused("pSrc", SMALL, f), o.refusal);

        // The source's planes carry offsets: had its view been released with a write-back, they
        // would now be folded into their addresses.
        Pointer[] src = {TestPointers.at(0x10000).withByteOffset(16), TestPointers.at(0x10100).withByteOffset(16),
            TestPointers.at(0x10200).withByteOffset(16)};
        o = run(0, () -> Rararu.nppiYCbCrToRGB_8u_P3RNative(Pointer.to(src), 1, planes(2, 0x20000), 2, SIZE));
        assertEquals(refused("pDst", SMALL, f), o.refusal);
        for (Pointer p : src) {
            assertEquals(16, p.getByteOffset());
        }
        // A plane array held in a direct buffer is measured too.
        ByteBuffer two = ByteBuffer.allocateDirect(16);
        o = run(0, () -> Rararu.nppiYCbCrToRGB_8u_P3RNative(Pointer.to(two), 1, planes(3, 0x20000), 2, SIZE));
        assertEquals(refused("pSrc", SMALL, f), o.refusal);
    }

    @Test
    void theGraphcutStateEntry()
    {
        String f = "nppiGraphcutInitAlloc";
        NppiSize size = new NppiSize(16, 16);
        Pointer mem = TestPointers.at(0x40000);
        Object[][] cases = {
            // the state pointer, refusal
            {Pointer.to(), SMALL},
            {Pointer.to(TestPointers.at(0x7000)).withByteOffset(8), SMALL},
            {Pointer.to(TestPointers.at(0x7000)).withByteOffset(4), MISALIGNED},
            {Pointer.to(TestPointers.at(0x7000)).withByteOffset(16), OUTSIDE},
        };
        for (Object[] c : cases) {
            NppStub.reset();
            NppStub.poke(1, 0, NppStub.longBytes(0x5a5a000L));
            Pointer state = (Pointer) c[0];
            Outcome o = run(0, () -> Rararu.nppiGraphcutInitAllocNative(size, state, mem));
            assertEquals(refused("ppState", (String) c[1], f), o.refusal, state.toString());
            for (NativePointerObject e : state.getPointers()) {
                assertEquals(0x7000, e.getNativePointer(), "the state object keeps its address");
            }
        }
        // The ordinary case: the new state reaches the state object.
        Pointer state = new Pointer();
        NppStub.reset();
        NppStub.poke(1, 0, NppStub.longBytes(0x5a5a000L));
        assertEquals(0, Rararu.nppiGraphcutInitAllocNative(size, Pointer.to(state), mem));
        assertEquals(0x5a5a000L, state.getNativePointer());
    }

    @Test
    void hostTablesAndLevelsMustHoldWhatNppWrites()
    {
        Pointer device = TestPointers.at(0x50000);
        Object[][] cases = {
            // call, parameter refused (null: accepted)
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(Pointer.to(new int[2]), 256, 0, 255), "hpLevels"},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(Pointer.to(new int[256]), 256, 0, 255), null},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(Pointer.to(new int[4]), Integer.MAX_VALUE, 0, 255), "hpLevels"},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(Pointer.to(new int[4]).withByteOffset(4), 3, 0, 255), null},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(Pointer.to(new int[4]).withByteOffset(4), 4, 0, 255), "hpLevels"},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(planes(2, 0x1000), 4, 0, 255), null},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(planes(2, 0x1000), 5, 0, 255), "hpLevels"},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(Pointer.to(new int[0]), -1, 0, 255), null},
            {(Supplier<Integer>) () -> Rararu.nppiEvenLevelsHost_32sNative(device, Integer.MAX_VALUE, 0, 255), null},

            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdRawTableInit_JPEG_8uNative(Pointer.to(new byte[63]), 50), "hpQuantRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdRawTableInit_JPEG_8uNative(Pointer.to(new byte[64]), 50), null},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdRawTableInit_JPEG_8uNative(
                Pointer.to(ByteBuffer.allocateDirect(64)).withByteOffset(1), 50), "hpQuantRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdRawTableInit_JPEG_8uNative(planes(7, 0x1000), 50), "hpQuantRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdRawTableInit_JPEG_8uNative(planes(8, 0x1000), 50), null},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdRawTableInit_JPEG_8uNative(device, 50), null},

            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(Pointer.to(new byte[64]), Pointer.to(new short[64])), null},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(Pointer.to(new byte[32]), Pointer.to(new short[64])), "hpQuantRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(Pointer.to(new byte[64]), Pointer.to(new short[63])), "hpQuantFwdRawTable"},
            // 64 bytes are not 64 16-bit entries
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(Pointer.to(new byte[64]), Pointer.to(new byte[64])), "hpQuantFwdRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(Pointer.to(new byte[64]),
                Pointer.to(ByteBuffer.allocateDirect(128).asShortBuffer())), null},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(device, planes(15, 0x1000)), "hpQuantFwdRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantFwdTableInit_JPEG_8u16uNative(device, device), null},
            {(Supplier<Integer>) () -> Rararu.nppiQuantInvTableInit_JPEG_8u16uNative(Pointer.to(new byte[64]), Pointer.to(new short[63])), "hpQuantFwdRawTable"},
            {(Supplier<Integer>) () -> Rararu.nppiQuantInvTableInit_JPEG_8u16uNative(Pointer.to(new byte[64]), Pointer.to(new short[64])), null},
        };
        for (int i = 0; i < cases.length; i++) {
            @SuppressWarnings("unchecked")
            Supplier<Integer> call = (Supplier<Integer>) cases[i][0];
            Outcome o = run(0, call);
            String parameter = (String) cases[i][1];
            if (parameter == null) {
                assertNull(o.refusal, "case " + i);
            } else {
                assertNotNull(o.refusal, "case " + i);
                assertTrue(o.refusal.startsWith(Messages.refusedParameter(parameter, SMALL, "nppi")), o.refusal);
            }
        }
    }

    /** Collects until the reference is cleared; false if it never is. */
    private static boolean collected(WeakReference<?> ref)
    {
        for (int i = 0; i < 50 && ref.get() != null; i++) {
            System.gc();
            try {
                Thread.sleep(10);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        return ref.get() == null;
    }

    /**
     * A direct buffer of counting bytes that only its pointer holds: no frame of the test keeps it,
     * the stand-in has seen its address, and beside it was made an object that nothing holds. Once
     * a collection has taken that object, it would have taken the buffer too had nothing held it.
     */
    private static final class Watched
    {
        final Pointer holder;
        final long address;
        final WeakReference<Buffer> buffer;
        final WeakReference<Object> unheld;

        Watched(Pointer holder, long address, WeakReference<Buffer> buffer, WeakReference<Object> unheld)
        {
            this.holder = holder;
            this.address = address;
            this.buffer = buffer;
            this.unheld = unheld;
        }
    }

    private static final int WATCHED_BYTES = 64;

    private static Watched watchedDirectBuffer()
    {
        ByteBuffer b = ByteBuffer.allocateDirect(WATCHED_BYTES);
        b.put(counting(WATCHED_BYTES)).rewind();
        WeakReference<Buffer> buffer = new WeakReference<>(b);
        WeakReference<Object> unheld = new WeakReference<>(new Object());
        Pointer holder = Pointer.to(b);
        // the address NPP is given for it, from a call of its own
        NppStub.reset();
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(holder, 1, SRC2, 2, DST, 3, SIZE, 0));
        Matcher m = Pattern.compile("pSrc1=0x([0-9a-f]+),").matcher(NppStub.onlyCall());
        assertTrue(m.find(), NppStub.onlyCall());
        assertEquals(0, holder.getNativePointer(), "only the buffer gives the pointer an address");
        return new Watched(holder, Long.parseUnsignedLong(m.group(1), 16), buffer, unheld);
    }

    /** What the stand-in saw inside the call, after the buffer's last Java reference was dropped. */
    private static final class InsideTheCall
    {
        boolean collectionRan;
        boolean bufferAlive;
        byte[] memory;
    }

    /**
     * The buffer is dropped from its pointer while NPP runs, as another thread could: only the
     * library's own reference keeps its memory alive then. Inside the call the collector runs until
     * it has taken an object as unreachable as the buffer would be without that reference; the
     * buffer must still be there, and so must its bytes at its address. Depth: the arrays of pointers
     * around the buffer's pointer.
     */
    @ParameterizedTest(name = "depth {0}")
    @ValueSource(ints = {0, 1, 2})
    void aDirectBufferNobodyElseHoldsLivesUntilNppReturns(int depth)
    {
        Watched w = watchedDirectBuffer();
        Pointer argument = w.holder;
        for (int d = 0; d < depth; d++) {
            argument = Pointer.to(argument, TestPointers.at(0x1000), TestPointers.at(0x2000));
        }
        InsideTheCall inside = new InsideTheCall();
        NppStub.reset();
        if (depth < 2) {
            NppStub.capture(0, depth == 0 ? WATCHED_BYTES : 8);
        }
        NppStub.duringNextCall(() -> {
            TestPointers.setBuffer(w.holder, null);
            inside.collectionRan = collected(w.unheld);
            inside.bufferAlive = w.buffer.get() != null;
            inside.memory = NppStub.peek(w.address, WATCHED_BYTES);
        });
        int answer = depth == 0
            ? Rararu.nppiAdd_8u_C1RSfsNative(argument, 1, SRC2, 2, DST, 3, SIZE, 0)
            : Rararu.nppiYCbCrToRGB_8u_P3RNative(argument, 1, planes(3, 0x20000), 2, SIZE);
        if (NppStub.hookFailure() != null) {
            fail(NppStub.hookFailure());
        }
        assertEquals(0, answer);
        assertTrue(inside.collectionRan, "no collection inside the call took an object nothing held");
        assertTrue(inside.bufferAlive, "the buffer was collected while NPP used it");
        assertArrayEquals(counting(WATCHED_BYTES), inside.memory, "the buffer's memory while NPP used it");
        // what NPP was given: the buffer's address (at depth 0 its bytes, seen after the collection)
        String line = NppStub.onlyCall();
        if (depth == 0) {
            assertTrue(line.contains("pSrc1=0x" + Long.toHexString(w.address) + ","), line);
            assertArrayEquals(counting(WATCHED_BYTES), NppStub.captured(line, 0), line);
        } else if (depth == 1) {
            assertEquals(w.address, NppStub.capturedLongs(line, 0)[0], line);
        }
        assertTrue(collected(w.buffer), "the buffer is still held after the call");
    }
}
