package pelora.tavic.test;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import pelora.NativePointerObject;
import pelora.TestPointers;
import pelora.tavic.NppiPoint;
import pelora.tavic.NppiRect;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.types.Npp16sc;
import pelora.tavic.types.Npp32fc;
import pelora.tavic.types.Npp32sc;

/**
 * The wrappers as the tables describe them (the generated catalog), and for
 * each one a set of arguments with the journal line, the trace line and the
 * write-backs they must give.
 */
public final class Catalog
{
    public static final class Param
    {
        public final String name;
        public final String kind;
        public final int[] counts;
        public final String ctype;
        public final String javaType;
        /** Its kind is a scalar, as the catalog's kind lines say: passed as it is, never null-tested. */
        public final boolean scalar;

        Param(String text, Map<String, Boolean> kinds)
        {
            String[] f = text.split(":");
            name = f[0];
            Matcher m = Pattern.compile("(\\w+)((?:\\[\\d+\\])*)").matcher(f[1]);
            if (!m.matches()) {
                throw new IllegalArgumentException(text);
            }
            kind = m.group(1);
            Boolean isScalar = kinds.get(kind);
            if (isScalar == null) {
                throw new IllegalArgumentException(
                    "a parameter of the kind '" + kind + "', which no kind line of the catalog lists: " + text);
            }
            scalar = isScalar;
            Matcher c = Pattern.compile("\\[(\\d+)\\]").matcher(m.group(2));
            List<Integer> n = new ArrayList<>();
            while (c.find()) {
                n.add(Integer.parseInt(c.group(1)));
            }
            counts = n.stream().mapToInt(Integer::intValue).toArray();
            ctype = f[2];
            javaType = f[3];
        }

        public boolean nullTested()
        {
            return !scalar;
        }

        /** The Java class of the table's Java type. */
        public Class<?> javaClass()
        {
            switch (javaType) {
            case "int": return int.class;
            case "byte": return byte.class;
            case "short": return short.class;
            case "float": return float.class;
            case "double": return double.class;
            case "NativePointerObject": return NativePointerObject.class;
            case "NativePointerObject[]": return NativePointerObject[].class;
            case "NppiSize": return NppiSize.class;
            case "NppiPoint": return NppiPoint.class;
            case "NppiRect": return NppiRect.class;
            case "Npp16sc": return Npp16sc.class;
            case "Npp32sc": return Npp32sc.class;
            case "Npp32fc": return Npp32fc.class;
            case "Npp16sc[]": return Npp16sc[].class;
            case "Npp32sc[]": return Npp32sc[].class;
            case "Npp32fc[]": return Npp32fc[].class;
            case "byte[]": return byte[].class;
            case "short[]": return short[].class;
            case "int[]": return int[].class;
            case "long[]": return long[].class;
            case "float[]": return float[].class;
            case "double[]": return double[].class;
            case "double[][]": return double[][].class;
            case "float[][]": return float[][].class;
            default: throw new IllegalArgumentException(javaType);
            }
        }

        /** The element type of the C type: "const Npp8u*" gives "Npp8u". */
        public String base()
        {
            return ctype.replace("const", " ").replace("*", " ").trim();
        }
    }

    public static final class Wrapper
    {
        public final String name;
        public final String table;
        public final String result;
        public final List<Param> params;
        /** The library's export: Java_pelora_tavic_Rararu_..., JNI-mangled. */
        public final String export;
        /** The native method's JNI signature: (Lpelora/NativePointerObject;I...)I. */
        public final String signature;
        private Method method;

        Wrapper(String line, Map<String, Boolean> kinds)
        {
            String[] f = line.split("\\|", -1);
            if (f.length < 6) {
                throw new IllegalArgumentException("a catalog line without export and signature: " + line);
            }
            name = f[0];
            table = f[1];
            result = f[2];
            List<Param> p = new ArrayList<>();
            for (String s : f[3].trim().isEmpty() ? new String[0] : f[3].trim().split(";")) {
                p.add(new Param(s, kinds));
            }
            params = Collections.unmodifiableList(p);
            export = f[4];
            signature = f[5];
        }

        /** The native method of the export, with the signature's parameter and result types. */
        public Method method()
        {
            if (method == null) {
                List<Class<?>> types = signatureClasses(signature);
                Class<?> returned = types.remove(types.size() - 1);
                String methodName = methodName(export);
                try {
                    method = Rararu.class.getMethod(methodName, types.toArray(new Class<?>[0]));
                } catch (NoSuchMethodException e) {
                    throw new AssertionError("Rararu has no " + methodName + signature, e);
                }
                if (method.getReturnType() != returned) {
                    throw new AssertionError(methodName + " answers " + method.getReturnType() + ", not as " + signature);
                }
            }
            return method;
        }

        /** Calls the wrapper; an exception the native code raised is thrown as it is. */
        public Object invoke(Object... args) throws Throwable
        {
            try {
                return method().invoke(null, args);
            } catch (InvocationTargetException e) {
                throw e.getCause();
            }
        }

        @Override
        public String toString()
        {
            return name;
        }
    }

    private static final String EXPORT_PREFIX = "Java_pelora_tavic_Rararu_";

    /** The Java method an export of Rararu stands for: its name after the class's, "_1" standing for "_". */
    static String methodName(String export)
    {
        if (!export.startsWith(EXPORT_PREFIX)) {
            throw new IllegalArgumentException("not an export of Rararu: " + export);
        }
        return export.substring(EXPORT_PREFIX.length()).replace("_1", "_");
    }

    /** The classes of a JNI signature: its parameters', then its result's. */
    static List<Class<?>> signatureClasses(String signature)
    {
        List<Class<?>> classes = new ArrayList<>();
        int i = 0;
        while (i < signature.length()) {
            char c = signature.charAt(i);
            if (c == '(' || c == ')') {
                i++;
                continue;
            }
            int start = i;
            while (signature.charAt(i) == '[') {
                i++;
            }
            int end = signature.charAt(i) == 'L' ? signature.indexOf(';', i) + 1 : i + 1;
            classes.add(descriptorClass(signature.substring(start, end)));
            i = end;
        }
        return classes;
    }

    private static Class<?> descriptorClass(String d)
    {
        switch (d) {
        case "V": return void.class;
        case "Z": return boolean.class;
        case "B": return byte.class;
        case "C": return char.class;
        case "S": return short.class;
        case "I": return int.class;
        case "J": return long.class;
        case "F": return float.class;
        case "D": return double.class;
        default:
            // an array by its descriptor, a class by its name (neither initialised)
            String name = d.startsWith("[") ? d.replace('/', '.') : d.substring(1, d.length() - 1).replace('/', '.');
            try {
                return Class.forName(name, false, Catalog.class.getClassLoader());
            } catch (ClassNotFoundException e) {
                throw new AssertionError("no class for " + d, e);
            }
        }
    }

    private static List<Wrapper> all;

    public static synchronized List<Wrapper> wrappers()
    {
        if (all == null) {
            String path = System.getProperty("rararu.catalog");
            try {
                List<Wrapper> w = new ArrayList<>();
                // "#kind|<word>|scalar" or "object": every parameter kind, before the wrappers
                Map<String, Boolean> kinds = new HashMap<>();
                for (String line : Files.readAllLines(Paths.get(path), StandardCharsets.UTF_8)) {
                    if (line.startsWith("#kind|")) {
                        String[] f = line.split("\\|", -1);
                        if (f.length != 3 || !(f[2].equals("scalar") || f[2].equals("object"))) {
                            throw new AssertionError("a kind line is #kind|<word>|scalar or object: " + line);
                        }
                        kinds.put(f[1], f[2].equals("scalar"));
                    } else if (!line.startsWith("#") && !line.trim().isEmpty()) {
                        w.add(new Wrapper(line, kinds));
                    }
                }
                all = Collections.unmodifiableList(w);
            } catch (IOException e) {
                throw new AssertionError("cannot read the catalog " + path, e);
            }
        }
        return all;
    }

    public static Wrapper wrapper(String name)
    {
        for (Wrapper w : wrappers()) {
            if (w.name.equals(name)) {
                return w;
            }
        }
        throw new AssertionError("no wrapper " + name);
    }

    /**
     * One call's arguments, distinct per position, with what the stand-in
     * must record for each and what the trace must print.
     */
    public static final class Call
    {
        public final Wrapper wrapper;
        public final Object[] args;
        public final String[] journal;
        public final String[] trace;

        public Call(Wrapper w)
        {
            wrapper = w;
            int n = w.params.size();
            args = new Object[n];
            journal = new String[n];
            trace = new String[n];
            for (int i = 0; i < n; i++) {
                fill(w.params.get(i), i);
            }
        }

        private void fill(Param p, int i)
        {
            int seed = i + 1;
            switch (p.kind) {
            case "pointer": {
                long address = 0x10000000L * seed + 0x40;
                args[i] = TestPointers.at(address);
                journal[i] = "0x" + Long.toHexString(address);
                break;
            }
            case "step": case "int": case "enum": {
                int v = p.kind.equals("step") ? 1000 + seed : p.kind.equals("enum") ? 70 + seed : -(1 << 20) - seed;
                if (p.base().equals("Npp16u")) {
                    v = 70000 + seed;
                }
                if (p.kind.equals("int") && wrapper.result.equals("typedpointer")) {
                    v = 16 * seed + 3;  // image sizes that can be allocated
                }
                args[i] = v;
                journal[i] = integral(p.base(), v);
                trace[i] = Integer.toString(v);
                break;
            }
            case "byte": {
                byte v = (byte) (0xC0 + seed);
                args[i] = v;
                journal[i] = integral(p.base(), v);
                trace[i] = String.valueOf((char) (v & 0xff));
                break;
            }
            case "short": {
                short v = (short) (0x8000 + seed);
                args[i] = v;
                journal[i] = integral(p.base(), v);
                trace[i] = Short.toString(v);
                break;
            }
            case "float": {
                float v = 1.5f + seed;
                args[i] = v;
                journal[i] = floatBits(v);
                trace[i] = String.format(Locale.ROOT, "%f", (double) v);
                break;
            }
            case "double": {
                double v = 2.25 + seed;
                args[i] = v;
                journal[i] = doubleBits(v);
                trace[i] = String.format(Locale.ROOT, "%f", v);
                break;
            }
            case "size":
                args[i] = new NppiSize(640 + seed, 480 + seed);
                journal[i] = "{" + (640 + seed) + "," + (480 + seed) + "}";
                break;
            case "point":
                args[i] = new NppiPoint(-seed, 2 * seed);
                journal[i] = "{" + (-seed) + "," + (2 * seed) + "}";
                break;
            case "rect":
                args[i] = new NppiRect(seed, -seed, 64 + seed, 32 + seed);
                journal[i] = "{" + seed + "," + (-seed) + "," + (64 + seed) + "," + (32 + seed) + "}";
                break;
            case "complex":
                args[i] = complex(p.base(), seed, 0);
                journal[i] = complexText(p.base(), seed, 0);
                break;
            case "complexes": {
                int count = p.counts[0];
                Object[] a = (Object[]) java.lang.reflect.Array.newInstance(complexClass(p.base()), count + 1);
                StringBuilder b = new StringBuilder("[");
                for (int k = 0; k <= count; k++) {
                    a[k] = complex(p.base(), seed, k);
                    if (k < count) {
                        b.append(k == 0 ? "" : ",").append(complexText(p.base(), seed, k));
                    }
                }
                args[i] = a;
                journal[i] = b.append("]").toString();
                break;
            }
            case "values": {
                int count = p.counts[0];
                long[] v = new long[count + 1];
                for (int k = 0; k <= count; k++) {
                    v[k] = (k % 2 == 0 ? -1 : 1) * (100L * seed + k + 1);
                }
                args[i] = primitiveArray(p.javaType, v);
                StringBuilder b = new StringBuilder("[");
                for (int k = 0; k < count; k++) {
                    b.append(k == 0 ? "" : ",").append(elementText(p.base(), v[k]));
                }
                journal[i] = b.append("]").toString();
                break;
            }
            case "pointers": {
                int count = p.counts[0];
                NativePointerObject[] a = new NativePointerObject[count + 1];
                StringBuilder b = new StringBuilder("[");
                for (int k = 0; k <= count; k++) {
                    long address = 0x1000000L * seed + 0x1000L * k;
                    a[k] = TestPointers.at(address);
                    if (k < count) {
                        b.append(k == 0 ? "" : ",").append("0x").append(Long.toHexString(address));
                    }
                }
                args[i] = a;
                journal[i] = b.append("]").toString();
                break;
            }
            case "matrix": {
                int rows = p.counts[0];
                int cols = p.counts[1];
                boolean isFloat = p.javaType.startsWith("float");
                Object m = isFloat ? new float[rows + 1][cols + 1] : new double[rows + 1][cols + 1];
                StringBuilder b = new StringBuilder("[");
                for (int r = 0; r <= rows; r++) {
                    if (r < rows) {
                        b.append(r == 0 ? "[" : ",[");
                    }
                    for (int c = 0; c <= cols; c++) {
                        double v = seed + r * 0.5 + c * 0.25;
                        if (isFloat) {
                            ((float[][]) m)[r][c] = (float) v;
                        } else {
                            ((double[][]) m)[r][c] = v;
                        }
                        if (r < rows && c < cols) {
                            b.append(c == 0 ? "" : ",").append(isFloat ? floatBits((float) v) : doubleBits(v));
                        }
                    }
                    if (r < rows) {
                        b.append("]");
                    }
                }
                args[i] = m;
                journal[i] = b.append("]").toString();
                break;
            }
            case "result": {
                args[i] = primitiveArray(p.javaType, new long[] {111, 222});
                journal[i] = "*" + elementText(p.base(), 0);
                break;
            }
            default:
                throw new IllegalArgumentException("no arguments for the kind '" + p.kind + "' of " + wrapper.name + "."
                    + p.name);
            }
        }

        /** The journal line with float values reduced to their bits, to compare. */
        public String expectedJournal()
        {
            StringBuilder b = new StringBuilder(wrapper.name).append('(');
            for (int i = 0; i < journal.length; i++) {
                b.append(i == 0 ? "" : ", ").append(wrapper.params.get(i).name).append('=').append(journal[i]);
            }
            return b.append(')').toString();
        }

        /** The trace line as a pattern: Java references print as addresses. */
        public Pattern expectedTrace()
        {
            StringBuilder b = new StringBuilder(Pattern.quote("Executing " + wrapper.name + "("));
            for (int i = 0; i < trace.length; i++) {
                b.append(Pattern.quote((i == 0 ? "" : ", ") + wrapper.params.get(i).name + "="));
                b.append(trace[i] == null ? "0x[0-9a-f]+" : Pattern.quote(trace[i]));
            }
            return Pattern.compile(b.append(Pattern.quote(")")).toString());
        }
    }

    /** A journal line with every "%.9g/0x..." value reduced to its bits. */
    public static String bitsOnly(String line)
    {
        return line.replaceAll("[-+0-9.einfa]+/(0x[0-9a-f]+)", "$1");
    }

    static String integral(String ctype, long v)
    {
        switch (ctype) {
        case "Npp8u": return Long.toString(v & 0xffL);
        case "Npp8s": return Long.toString((byte) v);
        case "Npp16u": return Long.toString(v & 0xffffL);
        case "Npp16s": return Long.toString((short) v);
        case "Npp32u": return Long.toString(v & 0xffffffffL);
        case "Npp64u": return Long.toUnsignedString(v);
        case "Npp64s": return Long.toString(v);
        default: return Long.toString((int) v);
        }
    }

    static String elementText(String ctype, long v)
    {
        switch (ctype) {
        case "Npp32f": case "float": return floatBits((float) v);
        case "Npp64f": case "double": return doubleBits((double) v);
        default: return integral(ctype, v);
        }
    }

    static String floatBits(float v)
    {
        return String.format("0x%08x", Float.floatToRawIntBits(v));
    }

    static String doubleBits(double v)
    {
        return String.format("0x%016x", Double.doubleToRawLongBits(v));
    }

    static Object primitiveArray(String javaType, long[] v)
    {
        int n = v.length;
        switch (javaType) {
        case "byte[]": { byte[] a = new byte[n]; for (int k = 0; k < n; k++) a[k] = (byte) v[k]; return a; }
        case "short[]": { short[] a = new short[n]; for (int k = 0; k < n; k++) a[k] = (short) v[k]; return a; }
        case "int[]": { int[] a = new int[n]; for (int k = 0; k < n; k++) a[k] = (int) v[k]; return a; }
        case "long[]": return v.clone();
        case "float[]": { float[] a = new float[n]; for (int k = 0; k < n; k++) a[k] = v[k]; return a; }
        case "double[]": { double[] a = new double[n]; for (int k = 0; k < n; k++) a[k] = v[k]; return a; }
        default: throw new IllegalArgumentException(javaType);
        }
    }

    static Class<?> complexClass(String ctype)
    {
        switch (ctype) {
        case "Npp16sc": return Npp16sc.class;
        case "Npp32sc": return Npp32sc.class;
        default: return Npp32fc.class;
        }
    }

    static Object complex(String ctype, int seed, int k)
    {
        int re = -(10 * seed + k);
        int im = 30000 + 7 * seed + k;
        switch (ctype) {
        case "Npp16sc": return new Npp16sc((short) re, (short) im);
        case "Npp32sc": return new Npp32sc(re * 100000, im);
        default: return new Npp32fc(re + 0.5f, im);
        }
    }

    static String complexText(String ctype, int seed, int k)
    {
        int re = -(10 * seed + k);
        int im = 30000 + 7 * seed + k;
        switch (ctype) {
        case "Npp16sc": return "{" + (short) re + "," + (short) im + "}";
        case "Npp32sc": return "{" + re * 100000 + "," + im + "}";
        default: return "{" + floatBits(re + 0.5f) + "," + floatBits(im) + "}";
        }
    }

    private Catalog()
    {
    }
}
