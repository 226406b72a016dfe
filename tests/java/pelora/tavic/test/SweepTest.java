package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.lang.reflect.Field;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

import pelora.NativePointerObject;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;
import pelora.tavic.stub.NppStub;
import pelora.tavic.test.Catalog.Call;
import pelora.tavic.test.Catalog.Param;
import pelora.tavic.test.Catalog.Wrapper;

/** Every wrapper of the tables, called the way its table says it is called. */
class SweepTest
{
    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    /** Rararu's natives are the table wrappers, each public and static, with the table's types. */
    @Test
    void rararuDeclaresExactlyTheTableWrappers()
    {
        Map<String, java.lang.reflect.Method> declared = new HashMap<>();
        for (java.lang.reflect.Method m : Rararu.class.getDeclaredMethods()) {
            if (java.lang.reflect.Modifier.isNative(m.getModifiers())) {
                assertNull(declared.put(m.getName(), m), "two natives named " + m.getName());
            }
        }
        Set<String> expected = new HashSet<>();
        expected.add("setLogLevelNative");
        for (Wrapper w : Catalog.wrappers()) {
            expected.add(w.name + "Native");
        }
        assertEquals(expected, declared.keySet());
        for (Wrapper w : Catalog.wrappers()) {
            java.lang.reflect.Method m = declared.get(w.name + "Native");
            int modifiers = m.getModifiers();
            assertTrue(java.lang.reflect.Modifier.isPublic(modifiers) && java.lang.reflect.Modifier.isStatic(modifiers),
                m + " is not public and static");
            List<Class<?>> types = new ArrayList<>();
            for (Param p : w.params) {
                types.add(p.javaClass());
            }
            assertEquals(types, java.util.Arrays.asList(m.getParameterTypes()), "the parameter types of " + m.getName());
            Class<?> answer = w.result.equals("status") ? int.class : w.result.equals("typedpointer") ? TypedPointer.class : void.class;
            assertEquals(answer, m.getReturnType(), "what " + m.getName() + " answers");
            assertEquals(m, w.method(), "the method the sweep calls for " + w.name);
        }
    }

    /** Each object parameter null in turn: its message, and NPP is not called. */
    @TestFactory
    Stream<DynamicTest> nullParameters()
    {
        return Catalog.wrappers().stream().map(w -> DynamicTest.dynamicTest(w.name, () -> {
            for (int i = 0; i < w.params.size(); i++) {
                Param p = w.params.get(i);
                if (!p.nullTested()) {
                    continue;
                }
                Call call = new Call(w);
                call.args[i] = null;
                NppStub.reset();
                NullPointerException e = assertThrows(NullPointerException.class, () -> w.invoke(call.args));
                assertEquals(Messages.nullParameter(p.name, w.name), e.getMessage());
                assertEquals(0, NppStub.calls().length, "NPP called although " + p.name + " is null");
            }
        }));
    }

    /**
     * Two object parameters null at once, every pair of positions, and all of them null: the one
     * reported is the first in parameter order, and NPP is not called.
     */
    @TestFactory
    Stream<DynamicTest> severalNullParametersReportTheFirst()
    {
        return Catalog.wrappers().stream()
            .filter(w -> w.params.stream().filter(Param::nullTested).count() >= 2)
            .map(w -> DynamicTest.dynamicTest(w.name, () -> {
                List<Integer> tested = new ArrayList<>();
                for (int i = 0; i < w.params.size(); i++) {
                    if (w.params.get(i).nullTested()) {
                        tested.add(i);
                    }
                }
                List<int[]> nulls = new ArrayList<>();
                for (int a = 0; a < tested.size(); a++) {
                    for (int b = a + 1; b < tested.size(); b++) {
                        nulls.add(new int[] {tested.get(a), tested.get(b)});
                    }
                }
                nulls.add(tested.stream().mapToInt(Integer::intValue).toArray());
                for (int[] positions : nulls) {
                    Call call = new Call(w);
                    for (int i : positions) {
                        call.args[i] = null;
                    }
                    NppStub.reset();
                    NullPointerException e = assertThrows(NullPointerException.class, () -> w.invoke(call.args));
                    String first = w.params.get(positions[0]).name;
                    assertEquals(Messages.nullParameter(first, w.name), e.getMessage(),
                        "null at " + java.util.Arrays.toString(positions));
                    assertEquals(0, NppStub.calls().length);
                }
            }));
    }

    /**
     * A full call: every argument reaches NPP unchanged, NPP's status comes
     * back unchanged, arrays and complex objects are written back with the
     * values read, and results arrive in element 0.
     */
    @TestFactory
    Stream<DynamicTest> argumentsReachNpp()
    {
        return Catalog.wrappers().stream().map(w -> DynamicTest.dynamicTest(w.name, () -> {
            for (int status : new int[] {0, -1003, 7}) {
                Call call = new Call(w);
                List<String> before = snapshot(call.args);
                NppStub.reset();
                NppStub.setStatus(status);
                NppStub.setResult(4321, 6.5);
                Object answer = w.invoke(call.args);
                String line = NppStub.onlyCall();
                String recorded = Catalog.bitsOnly(line);
                switch (w.result) {
                case "status":
                    assertEquals(status, answer, "status of " + w.name);
                    assertEquals(call.expectedJournal(), recorded);
                    break;
                case "typedpointer": {
                    Matcher m = Pattern.compile(" -> 0x([0-9a-f]+) pitch=(\\d+)$").matcher(recorded);
                    assertTrue(m.find(), line);
                    assertEquals(call.expectedJournal(), recorded.substring(0, m.start()));
                    TypedPointer tp = (TypedPointer) answer;
                    assertNotNull(tp);
                    assertEquals(Long.parseUnsignedLong(m.group(1), 16), tp.getNativePointer());
                    assertEquals(0, tp.getByteOffset());
                    int[] pitch = (int[]) call.args[w.params.size() - 1];
                    assertEquals(Integer.parseInt(m.group(2)), pitch[0]);
                    assertEquals(222, pitch[1]);
                    Rararu.nppiFreeNative(tp);
                    break;
                }
                default:
                    assertNull(answer);
                    assertEquals(call.expectedJournal(), recorded);
                }
                checkWriteBacks(w, call, before);
            }
        }));
    }

    /** Arrays and complex objects hold what they held; results hold the chosen value. */
    private static void checkWriteBacks(Wrapper w, Call call, List<String> before)
    {
        List<String> after = snapshot(call.args);
        for (int i = 0; i < w.params.size(); i++) {
            Param p = w.params.get(i);
            if (p.kind.equals("result")) {
                if (!w.result.equals("typedpointer")) {
                    Object r = call.args[i];
                    String v = r instanceof int[] ? Integer.toString(((int[]) r)[0])
                        : r instanceof long[] ? Long.toString(((long[]) r)[0]) : Double.toString(((double[]) r)[0]);
                    assertEquals(r instanceof double[] ? "6.5" : "4321", v, p.name);
                }
                continue;
            }
            assertEquals(before.get(i), after.get(i), p.name + " of " + w.name + " changed");
        }
    }

    /** A deep textual copy of the arguments' contents. */
    static List<String> snapshot(Object[] args)
    {
        List<String> s = new ArrayList<>();
        for (Object a : args) {
            s.add(describe(a));
        }
        return s;
    }

    static String describe(Object a)
    {
        if (a == null) {
            return "null";
        }
        if (a.getClass().isArray()) {
            StringBuilder b = new StringBuilder("[");
            int n = java.lang.reflect.Array.getLength(a);
            for (int k = 0; k < n; k++) {
                b.append(describe(java.lang.reflect.Array.get(a, k))).append(',');
            }
            return b.append(']').toString();
        }
        if (a instanceof NativePointerObject || a.getClass().getName().startsWith("pelora.")) {
            StringBuilder b = new StringBuilder(a.getClass().getName()).append('{');
            for (Class<?> c = a.getClass(); c != null && c != Object.class; c = c.getSuperclass()) {
                for (Field f : c.getDeclaredFields()) {
                    if (java.lang.reflect.Modifier.isStatic(f.getModifiers())) {
                        continue;
                    }
                    f.setAccessible(true);
                    try {
                        b.append(f.getName()).append('=').append(describe(f.get(a))).append(';');
                    } catch (IllegalAccessException e) {
                        fail(e);
                    }
                }
            }
            return b.append('}').toString();
        }
        return String.valueOf(a);
    }

    /** Too-short arrays are refused before NPP is called, with the fixed message. */
    @TestFactory
    Stream<DynamicTest> shortArrays()
    {
        return Catalog.wrappers().stream()
            .filter(w -> w.params.stream().anyMatch(p -> p.counts.length > 0))
            .map(w -> DynamicTest.dynamicTest(w.name, () -> {
                for (int i = 0; i < w.params.size(); i++) {
                    Param p = w.params.get(i);
                    if (p.counts.length == 0) {
                        continue;
                    }
                    Call call = new Call(w);
                    Object full = call.args[i];
                    Object shorter = java.lang.reflect.Array.newInstance(full.getClass().getComponentType(), p.counts[0] - 1);
                    System.arraycopy(full, 0, shorter, 0, p.counts[0] - 1);
                    call.args[i] = shorter;
                    NppStub.reset();
                    ArrayIndexOutOfBoundsException e =
                        assertThrows(ArrayIndexOutOfBoundsException.class, () -> w.invoke(call.args));
                    assertEquals(Messages.ARRAY_TOO_SHORT, e.getMessage());
                    assertEquals(0, NppStub.calls().length);
                }
            }));
    }

    /**
     * A result array without element 0 fails the call after NPP ran; an image
     * allocated for it is given back.
     */
    @TestFactory
    Stream<DynamicTest> emptyResultArrays()
    {
        return Catalog.wrappers().stream()
            .filter(w -> w.params.stream().anyMatch(p -> p.kind.equals("result")))
            .map(w -> DynamicTest.dynamicTest(w.name, () -> {
                Call call = new Call(w);
                int i = w.params.size() - 1;
                call.args[i] = java.lang.reflect.Array.newInstance(call.args[i].getClass().getComponentType(), 0);
                NppStub.reset();
                ArrayIndexOutOfBoundsException e =
                    assertThrows(ArrayIndexOutOfBoundsException.class, () -> w.invoke(call.args));
                assertEquals(Messages.ARRAY_TOO_SHORT, e.getMessage());
                String[] calls = NppStub.calls();
                assertTrue(calls[0].startsWith(w.name + "("), calls[0]);
                assertEquals(w.result.equals("typedpointer") ? 2 : 1, calls.length);
            }));
    }

    /** Object arrays with a null element among the first n are refused. */
    @TestFactory
    Stream<DynamicTest> nullElements()
    {
        return Catalog.wrappers().stream()
            .filter(w -> w.params.stream().anyMatch(p -> p.kind.equals("complexes") || p.kind.equals("pointers") || p.kind.equals("matrix")))
            .map(w -> DynamicTest.dynamicTest(w.name, () -> {
                for (int i = 0; i < w.params.size(); i++) {
                    Param p = w.params.get(i);
                    if (!(p.kind.equals("complexes") || p.kind.equals("pointers") || p.kind.equals("matrix"))) {
                        continue;
                    }
                    Call call = new Call(w);
                    Object[] a = (Object[]) call.args[i];
                    a[p.counts[0] - 1] = null;
                    NppStub.reset();
                    NullPointerException e = assertThrows(NullPointerException.class, () -> w.invoke(call.args));
                    assertEquals(p.kind.equals("matrix") ? Messages.NULL_ROW
                        : Messages.NULL_ELEMENT, e.getMessage());
                    assertEquals(0, NppStub.calls().length);
                    // an element past the first n is never looked at
                    Call longer = new Call(w);
                    ((Object[]) longer.args[i])[p.counts[0]] = null;
                    NppStub.reset();
                    longer.wrapper.invoke(longer.args);
                    assertEquals(1, NppStub.calls().length);
                }
            }));
    }
}
