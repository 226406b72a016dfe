package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.lang.reflect.Array;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

import pelora.tavic.stub.NppStub;
import pelora.tavic.test.Catalog.Call;
import pelora.tavic.test.Catalog.Param;
import pelora.tavic.test.Catalog.Wrapper;

/**
 * What NPP writes into the value arrays and matrices it is handed (every one whose C type is not
 * const: minima and maxima, sums, steps, level counts, quads, bounds, coefficients) reaches the
 * Java array, element by element, with every pointer a device address so that nothing else in the
 * call writes into Java.
 */
class FilledArraysTest
{
    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    /** A parameter NPP may write into: a value array or a matrix of a non-const C type. */
    private static boolean filled(Param p)
    {
        return (p.kind.equals("values") || p.kind.equals("matrix")) && !p.ctype.contains("const");
    }

    private static List<Wrapper> fillers()
    {
        List<Wrapper> w = new ArrayList<>();
        for (Wrapper x : Catalog.wrappers()) {
            if (x.params.stream().anyMatch(FilledArraysTest::filled)) {
                w.add(x);
            }
        }
        return w;
    }

    /** The bytes of one C element of the type. */
    private static int width(String base)
    {
        if (base.endsWith("8u") || base.endsWith("8s")) {
            return 1;
        }
        if (base.endsWith("16u") || base.endsWith("16s")) {
            return 2;
        }
        if (base.endsWith("64u") || base.endsWith("64s") || base.endsWith("64f") || base.equals("double")) {
            return 8;
        }
        return 4;
    }

    private static int elements(Param p)
    {
        return p.kind.equals("matrix") ? p.counts[0] * p.counts[1] : p.counts[0];
    }

    /**
     * What NPP writes into element k of parameter i: distinct per parameter and element, every byte
     * with its top bit set (so that each integral type sees its sign bit), a double far from any
     * value the call gives.
     */
    private static long written(Param p, int i, int k)
    {
        if (p.base().endsWith("64f") || p.base().equals("double")) {
            return Double.doubleToRawLongBits(-1.0e300 / (7 * i + k + 1));
        }
        return 0x8F8E8D8C8B8A8988L ^ (0x0303030303030303L * (i % 5)) ^ (0x1111111111111111L * (k % 8));
    }

    private static byte[] pokeBytes(Param p, int i)
    {
        int w = width(p.base());
        ByteBuffer b = ByteBuffer.allocate(w * elements(p)).order(ByteOrder.nativeOrder());
        for (int k = 0; k < elements(p); k++) {
            long v = written(p, i, k);
            switch (w) {
            case 1: b.put((byte) v); break;
            case 2: b.putShort((short) v); break;
            case 4: b.putInt((int) v); break;
            default: b.putLong(v); break;
            }
        }
        return b.array();
    }

    /** The Java value element k of parameter i must hold after NPP wrote it, as text. */
    private static String expected(Param p, int i, int k)
    {
        long v = written(p, i, k);
        switch (p.javaType) {
        case "byte[]": return Byte.toString((byte) v);
        case "short[]": return Short.toString((short) v);
        case "int[]": return Integer.toString((int) v);
        case "long[]": return Long.toString(v);
        case "float[]": case "float[][]": return Float.toString(Float.intBitsToFloat((int) v));
        default: return Double.toString(Double.longBitsToDouble(v));
        }
    }

    /** Element k of a value array, or of a matrix read row by row, as text. */
    private static String element(Param p, Object array, int k)
    {
        if (p.kind.equals("matrix")) {
            return String.valueOf(Array.get(Array.get(array, k / p.counts[1]), k % p.counts[1]));
        }
        return String.valueOf(Array.get(array, k));
    }

    /**
     * The call with NPP writing into the filled parameters marked: each of them holds what NPP wrote in
     * every element NPP has, and nothing past them changed; every other array holds what it held.
     */
    private static void check(Wrapper w, boolean[] poked) throws Throwable
    {
        Call call = new Call(w);
        List<String> before = SweepTest.snapshot(call.args);
        NppStub.reset();
        for (int i = 0; i < w.params.size(); i++) {
            if (poked[i]) {
                NppStub.poke(i, 0, pokeBytes(w.params.get(i), i));
            }
        }
        assertEquals(0, w.invoke(call.args), w.name);
        NppStub.onlyCall();
        for (int i = 0; i < w.params.size(); i++) {
            Param p = w.params.get(i);
            if (!poked[i]) {
                assertEquals(before.get(i), SweepTest.describe(call.args[i]),
                    p.name + " of " + w.name + " changed although NPP wrote nothing there");
                continue;
            }
            Call asGiven = new Call(w);
            for (int k = 0; k < elements(p); k++) {
                assertNotEquals(element(p, asGiven.args[i], k), expected(p, i, k), "NPP must write a new value");
                assertEquals(expected(p, i, k), element(p, call.args[i], k),
                    "element " + k + " of " + p.name + " (" + p.javaType + ") after NPP wrote it, " + w.name);
            }
            // the element past those NPP has, and a matrix's extra row and column, are as given
            if (p.kind.equals("matrix")) {
                for (int r = 0; r <= p.counts[0]; r++) {
                    Object row = Array.get(call.args[i], r);
                    Object given = Array.get(asGiven.args[i], r);
                    for (int c = 0; c <= p.counts[1]; c++) {
                        if (r < p.counts[0] && c < p.counts[1]) {
                            continue;
                        }
                        assertEquals(String.valueOf(Array.get(given, c)), String.valueOf(Array.get(row, c)),
                            p.name + "[" + r + "][" + c + "] of " + w.name);
                    }
                }
            } else {
                assertEquals(String.valueOf(Array.get(asGiven.args[i], p.counts[0])),
                    String.valueOf(Array.get(call.args[i], p.counts[0])), p.name + "[" + p.counts[0] + "] of " + w.name);
            }
        }
    }

    /** NPP fills one of the call's arrays, each in turn; then all of them at once. */
    @TestFactory
    Stream<DynamicTest> whatNppWritesReachesJava()
    {
        return fillers().stream().map(w -> DynamicTest.dynamicTest(w.name, () -> {
            boolean[] all = new boolean[w.params.size()];
            for (int i = 0; i < w.params.size(); i++) {
                if (filled(w.params.get(i))) {
                    boolean[] one = new boolean[w.params.size()];
                    one[i] = true;
                    check(w, one);
                    all[i] = true;
                }
            }
            check(w, all);
        }));
    }

    /** The table above has a row for every element type and kind NPP fills. */
    @Test
    void everyKindNppFillsIsThere()
    {
        Set<String> kinds = new TreeSet<>();
        for (Wrapper w : fillers()) {
            for (Param p : w.params) {
                if (filled(p)) {
                    kinds.add(p.kind + " " + p.base() + " " + p.javaType);
                }
            }
        }
        assertFalse(kinds.isEmpty(), "no wrapper fills a value array");
        Set<String> want = new TreeSet<>();
        want.add("values Npp8u byte[]");      // aMin, aMax
        want.add("values int int[]");         // steps, level counts
        want.add("values Npp64s long[]");     // aSum
        want.add("values Npp64f double[]");   // aSum
        want.add("matrix Npp64f double[][]"); // quads, bounds, coefficients
        assertEquals(want, kinds);
    }
}
