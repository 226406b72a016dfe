package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.lang.reflect.Array;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.nio.DoubleBuffer;
import java.nio.IntBuffer;
import java.nio.LongBuffer;
import java.nio.ShortBuffer;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiPoint;
import pelora.tavic.NppiRect;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;
import pelora.tavic.stub.NppStub;
import pelora.tavic.test.Catalog.Param;
import pelora.tavic.test.Catalog.Wrapper;
import pelora.tavic.types.Npp16sc;
import pelora.tavic.types.Npp32fc;
import pelora.tavic.types.Npp32sc;

/**
 * Every wrapper called with random combinations of null, short, null-element
 * and odd arguments (fixed seed, bounded count): each call ends either in
 * NPP's status or in exactly one of the library's exceptions, NPP is called
 * at most once, and no image is left behind.
 */
class FuzzTest
{
    private static final long SEED = 0x5EED2026L;
    private static final int CALLS_PER_WRAPPER = 24;
    private static final int[] STATUSES = {0, 7, -4, -1003, Integer.MIN_VALUE};

    @BeforeEach
    void quiet()
    {
        NppStub.reset();
        // The level-1 line of unusable buffers would be printed thousands of times.
        Rararu.setLogLevelNative(0);
    }

    @AfterEach
    void restore()
    {
        Rararu.setLogLevelNative(1);
        NppStub.reset();
    }

    /** The exceptions the library raises: class and message ('*' stands for any text). */
    private static final String[][] FIXED = fixed();

    private static String[][] fixed()
    {
        String npe = "java.lang.NullPointerException";
        String iae = "java.lang.IllegalArgumentException";
        java.util.List<String[]> f = new java.util.ArrayList<>(java.util.List.of(new String[][] {
            {npe, Messages.nullParameter("*", "*")},
            {npe, Messages.NULL_ELEMENT},
            {npe, Messages.NULL_ROW},
            {npe, Messages.POINTER_TO_NULL},
            {"java.lang.ArrayIndexOutOfBoundsException", Messages.ARRAY_TOO_SHORT},
            {iae, Messages.NEITHER_DIRECT_NOR_ARRAY},
            {iae, Messages.NO_DIRECT_ADDRESS},
            {iae, Messages.NESTED_TOO_DEEPLY},
            {iae, Messages.refusedParameter("*", Messages.OFFSET_OUTSIDE, "*")},
            {iae, Messages.refusedParameter("*", Messages.OFFSET_MISALIGNED, "*")},
            {iae, Messages.refusedParameter("*", Messages.TOO_SMALL, "*")},
        }));
        for (String m : Messages.OUT_OF_MEMORY) {
            f.add(new String[] {"java.lang.OutOfMemoryError", m});
        }
        return f.toArray(new String[0][]);
    }

    static boolean isFixed(Throwable t)
    {
        String m = String.valueOf(t.getMessage());
        for (String[] f : FIXED) {
            StringBuilder pattern = new StringBuilder();
            for (String part : f[1].split("\\*", -1)) {
                pattern.append(pattern.length() == 0 ? "" : ".*").append(java.util.regex.Pattern.quote(part));
            }
            if (t.getClass().getName().equals(f[0]) && m.matches(pattern.toString())) {
                return true;
            }
        }
        return false;
    }

    @Test
    void oddArgumentsEndInTheStatusOrOneFixedException() throws Exception
    {
        Random r = new Random(SEED);
        Odd odd = new Odd(r);
        int images = NppStub.liveAllocations();
        long calls = 0;
        long returned = 0;
        Map<String, Integer> thrown = new TreeMap<>();
        for (Wrapper w : Catalog.wrappers()) {
            for (int n = 0; n < CALLS_PER_WRAPPER; n++) {
                Object[] args = new Object[w.params.size()];
                for (int i = 0; i < args.length; i++) {
                    args[i] = odd.argument(w, w.params.get(i));
                }
                int status = STATUSES[r.nextInt(STATUSES.length)];
                NppStub.reset();
                NppStub.setStatus(status);
                calls++;
                Object answer;
                try {
                    answer = w.invoke(args);
                } catch (Throwable t) {
                    if (!isFixed(t)) {
                        fail(w.name + " with " + describe(args) + " threw " + t, t);
                    }
                    thrown.merge(t.getClass().getSimpleName() + " \"" + shortMessage(t) + "\"", 1, Integer::sum);
                    int npp = callsOf(w.name);
                    assertTrue(npp <= 1, () -> w.name + " called NPP " + npp + " times");
                    continue;
                }
                returned++;
                assertEquals(1, callsOf(w.name), () -> w.name + " returned without calling NPP once: " + describe(args));
                if (w.result.equals("status")) {
                    assertEquals(status, answer, () -> w.name + " with " + describe(args));
                } else if (w.result.equals("typedpointer")) {
                    Rararu.nppiFreeNative((TypedPointer) answer);
                }
            }
        }
        NppStub.reset();
        assertEquals(images, NppStub.liveAllocations(), "images left behind");
        System.out.println("fuzz: " + calls + " calls, " + returned + " returned NPP's status, exceptions " + thrown);
    }

    private static int callsOf(String name)
    {
        int n = 0;
        for (String line : NppStub.calls()) {
            n += line.startsWith(name + "(") ? 1 : 0;
        }
        return n;
    }

    private static String shortMessage(Throwable t)
    {
        String m = String.valueOf(t.getMessage());
        // grouped by message, the parameter's and the function's names left out
        return m.startsWith("Parameter '") ? m.replaceFirst("^Parameter '[^']*'", "Parameter '...'").replaceFirst(" for \\w+$", " for ...") : m;
    }

    private static String describe(Object[] args)
    {
        StringBuilder b = new StringBuilder("(");
        for (int i = 0; i < args.length; i++) {
            b.append(i == 0 ? "" : ", ");
            describe(b, args[i], 0);
        }
        return b.append(")").toString();
    }

    /** Pointers without their toString, which would not end on an array that contains itself. */
    private static void describe(StringBuilder b, Object a, int depth)
    {
        if (b.length() > 2000) {
            return;
        }
        if (a instanceof Pointer) {
            Pointer p = (Pointer) a;
            b.append("Pointer[0x").append(Long.toHexString(p.getNativePointer())).append('+').append(p.getByteOffset());
            if (p.getBuffer() != null) {
                b.append(", ").append(p.getBuffer());
            }
            if (p.getPointers() != null) {
                b.append(", pointers ");
                describe(b, p.getPointers(), depth + 1);
            }
            b.append(']');
        } else if (a instanceof Object[]) {
            Object[] o = (Object[]) a;
            b.append('{');
            for (int i = 0; i < o.length && i < 8; i++) {
                b.append(i == 0 ? "" : ", ");
                if (depth < 4) {
                    describe(b, o[i], depth + 1);
                } else {
                    b.append("...");
                }
            }
            b.append(o.length > 8 ? ", ... " + o.length + " in all}" : "}");
        } else if (a != null && a.getClass().isArray()) {
            b.append(a.getClass().getSimpleName().replace("[]", "[" + Array.getLength(a) + "]"));
        } else {
            b.append(a);
        }
    }

    /** Random odd arguments of each kind. */
    static final class Odd
    {
        private final Random r;

        Odd(Random r)
        {
            this.r = r;
        }

        private int pick(int n)
        {
            return r.nextInt(n);
        }

        int anyInt()
        {
            switch (pick(6)) {
            case 0: return 0;
            case 1: return -1;
            case 2: return Integer.MAX_VALUE;
            case 3: return Integer.MIN_VALUE;
            case 4: return 1 + pick(64);
            default: return r.nextInt();
            }
        }

        long anyLong()
        {
            switch (pick(5)) {
            case 0: return 0;
            case 1: return -1;
            case 2: return Long.MAX_VALUE;
            case 3: return Long.MIN_VALUE;
            default: return r.nextLong();
            }
        }

        Object argument(Wrapper w, Param p)
        {
            switch (p.kind) {
            case "pointer": return pointer(0);
            case "step": case "enum": return anyInt();
            case "int":
                // image sizes of an allocation stay small or are refused by the stand-in
                return w.result.equals("typedpointer") ? new int[] {0, -1, 1, 7, 64, Integer.MAX_VALUE,
                    Integer.MIN_VALUE}[pick(7)] : anyInt();
            case "byte": return (byte) r.nextInt();
            case "short": return (short) r.nextInt();
            case "float": return new float[] {0f, -0f, Float.NaN, Float.MAX_VALUE, r.nextFloat()}[pick(5)];
            case "double": return new double[] {0, Double.NaN, Double.NEGATIVE_INFINITY, r.nextDouble()}[pick(4)];
            case "size": return pick(8) == 0 ? null : new NppiSize(anyInt(), anyInt());
            case "point": return pick(8) == 0 ? null : new NppiPoint(anyInt(), anyInt());
            case "rect": return pick(8) == 0 ? null : new NppiRect(anyInt(), anyInt(), anyInt(), anyInt());
            case "complex": return pick(8) == 0 ? null : complex(p.javaType);
            case "values": case "result": return pick(6) == 0 ? null : primitiveArray(p.javaType, length(p));
            case "complexes": {
                if (pick(6) == 0) {
                    return null;
                }
                String element = p.javaType.substring(0, p.javaType.length() - 2);
                Object[] a = (Object[]) Array.newInstance(complex(element).getClass(), length(p));
                for (int i = 0; i < a.length; i++) {
                    a[i] = pick(6) == 0 ? null : complex(element);
                }
                return a;
            }
            case "pointers": {
                if (pick(6) == 0) {
                    return null;
                }
                NativePointerObject[] a = new NativePointerObject[length(p)];
                for (int i = 0; i < a.length; i++) {
                    a[i] = pointer(2);
                }
                return a;
            }
            case "matrix": {
                if (pick(6) == 0) {
                    return null;
                }
                boolean isFloat = p.javaType.startsWith("float");
                Object[] rows = (Object[]) Array.newInstance(isFloat ? float[].class : double[].class,
                    Math.max(0, p.counts[0] + pick(3) - 1));
                for (int i = 0; i < rows.length; i++) {
                    rows[i] = pick(8) == 0 ? null : primitiveArray(isFloat ? "float[]" : "double[]",
                        Math.max(0, p.counts[1] + pick(3) - 1));
                }
                return rows;
            }
            default:
                throw new IllegalArgumentException(p.kind);
            }
        }

        /** Mostly around the needed length n: 0, n - 1, n, n + 2, now and then huge. */
        int length(Param p)
        {
            int n = p.counts.length > 0 ? p.counts[0] : 1;
            switch (pick(8)) {
            case 0: return 0;
            case 1: return Math.max(0, n - 1);
            case 2: return n + 2;
            case 3: return pick(16) == 0 ? 1 << 16 : n;
            default: return n;
            }
        }

        Object complex(String javaType)
        {
            switch (javaType) {
            case "Npp16sc": return new Npp16sc((short) r.nextInt(), (short) r.nextInt());
            case "Npp32sc": return new Npp32sc(r.nextInt(), r.nextInt());
            default: return new Npp32fc(r.nextFloat(), Float.NaN);
            }
        }

        Object primitiveArray(String javaType, int n)
        {
            switch (javaType) {
            case "byte[]": { byte[] a = new byte[n]; r.nextBytes(a); return a; }
            case "short[]": return new short[n];
            case "int[]": return new int[n];
            case "long[]": return new long[n];
            case "float[]": return new float[n];
            default: return new double[n];
            }
        }

        /** Any pointer object; depth bounds the nesting of arrays of pointers. */
        NativePointerObject pointer(int depth)
        {
            switch (pick(depth < 3 ? 20 : 16)) {
            case 0: return null;
            case 1: return TestPointers.at(anyLong()).withByteOffset(anyLong());
            case 2: return TestPointers.plain(anyLong());
            case 3: return new Pointer().withByteOffset(pick(2) == 0 ? 64 : anyLong());
            case 4: return new TypedPointer();
            case 5: {
                ByteBuffer b = ByteBuffer.allocateDirect(64);
                b.position(pick(64));
                return Pointer.to(pick(2) == 0 ? b : b.slice()).withByteOffset(pick(3) == 0 ? anyLong() : 0);
            }
            case 6: return Pointer.to(ByteBuffer.allocateDirect(32).asReadOnlyBuffer());
            case 7: return Pointer.to(ByteBuffer.allocateDirect(64).order(ByteOrder.nativeOrder()).asFloatBuffer());
            case 8: {
                switch (pick(6)) {
                case 0: return Pointer.to(new byte[pick(32)]);
                case 1: return Pointer.to(ShortBuffer.wrap(new short[16], 3, 5).slice());
                case 2: return Pointer.to(IntBuffer.wrap(new int[8]));
                case 3: return Pointer.to(new long[4]).withByteOffset(8);
                case 4: return Pointer.to(new float[pick(8)]);
                default: return Pointer.to(DoubleBuffer.wrap(new double[4]));
                }
            }
            case 9: return Pointer.to(ByteBuffer.wrap(new byte[16]).asReadOnlyBuffer());
            case 10: return Pointer.to(CharBuffer.wrap("read-only characters"));
            case 11: return Pointer.to(LongBuffer.wrap(new long[4]).asReadOnlyBuffer());
            case 12: return TestPointers.with(0x1000 + pick(4096), ByteBuffer.allocate(8), null, 0);
            case 13: {
                Pointer p = TestPointers.with(0, ByteBuffer.wrap(new byte[8]), null, anyLong());
                return pick(2) == 0 ? p : TestPointers.with(0, null, new NativePointerObject[0], 0);
            }
            case 14: {
                // an array that contains itself, directly or one level down
                NativePointerObject[] a = new NativePointerObject[1 + pick(3)];
                Pointer p = Pointer.to(a);
                if (pick(2) == 0) {
                    a[pick(a.length)] = p;
                } else {
                    a[0] = Pointer.to(TestPointers.at(8), p);
                }
                return p;
            }
            case 15: {
                NativePointerObject[] a = new NativePointerObject[pick(32) == 0 ? 20000 : pick(6)];
                for (int i = 0; i < a.length; i++) {
                    a[i] = a.length > 16 ? TestPointers.at(4096L * i) : pointer(depth + 1);
                }
                return Pointer.to(a);
            }
            default:
                return Pointer.to(pointer(depth + 1), pointer(depth + 1));
            }
        }
    }
}
