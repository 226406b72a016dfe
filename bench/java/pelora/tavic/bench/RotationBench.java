package pelora.tavic.bench;

import java.io.IOException;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.tavic.NppiPoint;
import pelora.tavic.NppiRect;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;

/**
 * The rotation: every wrapper whose parameters are plain (device pointers,
 * steps, ints, enums, scalars, sizes, points, rectangles, value arrays)
 * called in turn with device pointers against the quiet stand-in, at several
 * widths, through the library and through the compact binding that
 * bench/compact.py generates from the same catalog, with the empty natives of
 * the same signatures beside them. The three sides run interleaved in one
 * JVM, each round every width and side once, and reach their natives through
 * the same generated call sites ({@link Rotation}).
 */
final class RotationBench
{
    static final String[] SIDES = {"library", "compact", "bare"};

    /**
     * The target of the cold call: the library at most this many times the
     * compact binding's time, at every width.
     */
    static final double TARGET = 1.05;

    private RotationBench()
    {
    }

    /** The widths: one function in a loop, 16 and 256 spread over the catalog, and all of them. */
    static int[] widths()
    {
        return new int[] {1, 16, 256, Rotation.COUNT};
    }

    /** The function of the loop: the typical call of the paths' cases. */
    static final String LOOPED = "nppiAdd_8u_C1RSfs";

    /**
     * The functions of a rotation of that width, spread evenly over all of
     * them; of width 1, {@link #LOOPED} (rararu_rotation picks the same).
     */
    static int[] spread(int width)
    {
        if (width == 1) {
            int i = java.util.Arrays.asList(Rotation.NAMES).indexOf(LOOPED);
            return new int[] {Math.max(i, 0)};
        }
        int[] order = new int[width];
        for (int i = 0; i < width; i++) {
            order[i] = (int) ((long) i * Rotation.COUNT / width);
        }
        return order;
    }

    // One loop per side, so that each has its own profile; the three are the
    // same but for the call site they reach.
    static int library(int[] order, int n)
    {
        int s = 0;
        int k = 0;
        for (int i = 0; i < n; i++) {
            s += Rotation.library(order[k]);
            if (++k == order.length) {
                k = 0;
            }
        }
        return s;
    }

    static int compact(int[] order, int n)
    {
        int s = 0;
        int k = 0;
        for (int i = 0; i < n; i++) {
            s += Rotation.compact(order[k]);
            if (++k == order.length) {
                k = 0;
            }
        }
        return s;
    }

    static int bare(int[] order, int n)
    {
        int s = 0;
        int k = 0;
        for (int i = 0; i < n; i++) {
            s += Rotation.bare(order[k]);
            if (++k == order.length) {
                k = 0;
            }
        }
        return s;
    }

    static int run(int side, int[] order, int n)
    {
        switch (side) {
        case 0:
            return library(order, n);
        case 1:
            return compact(order, n);
        default:
            return bare(order, n);
        }
    }

    /** The measured times, ns per call: [width][side][round]. */
    static final class Times
    {
        final int[] widths;
        final double[][][] ns;
        final int rounds;
        final int batch;
        final int warmups;
        // The JVMs the rounds were measured in, each after its own warm-up.
        final int jvms;

        Times(int[] widths, double[][][] ns, int rounds, int batch, int warmups)
        {
            this(widths, ns, rounds, batch, warmups, 1);
        }

        Times(int[] widths, double[][][] ns, int rounds, int batch, int warmups, int jvms)
        {
            this.widths = widths;
            this.ns = ns;
            this.rounds = rounds;
            this.batch = batch;
            this.warmups = warmups;
            this.jvms = jvms;
        }

        /** The times as lines "width side round ns", the first line "rotation batch warmups". */
        String text()
        {
            StringBuilder s = new StringBuilder(Bench.f("rotation %d %d%n", batch, warmups));
            for (int w = 0; w < widths.length; w++) {
                for (int side = 0; side < SIDES.length; side++) {
                    for (int r = 0; r < rounds; r++) {
                        s.append(widths[w]).append(' ').append(side).append(' ').append(r).append(' ')
                            .append(Double.toString(ns[w][side][r])).append('\n');
                    }
                }
            }
            return s.toString();
        }

        /**
         * The rounds of several JVMs as one set: each JVM places its code and
         * its JIT's choices its own way, which moves a run's ratios more than
         * its rounds scatter, so the target is judged over the rounds of all.
         */
        static Times pooled(List<Path> files) throws IOException
        {
            int[] widths = widths();
            List<List<List<Double>>> ns = new ArrayList<>();
            for (int w = 0; w < widths.length; w++) {
                ns.add(new ArrayList<>());
                for (int side = 0; side < SIDES.length; side++) {
                    ns.get(w).add(new ArrayList<>());
                }
            }
            int batch = 0;
            int warmups = 0;
            for (Path file : files) {
                List<String> lines = Files.readAllLines(file, StandardCharsets.UTF_8);
                String[] head = lines.get(0).split(" ");
                Bench.check(head.length == 3 && head[0].equals("rotation"), file + ": not the rotation's times");
                batch = Integer.parseInt(head[1]);
                warmups = Integer.parseInt(head[2]);
                for (String line : lines.subList(1, lines.size())) {
                    String[] f = line.split(" ");
                    int w = java.util.Arrays.binarySearch(widths, Integer.parseInt(f[0]));
                    Bench.check(w >= 0, file + ": a width not measured here: " + line);
                    ns.get(w).get(Integer.parseInt(f[1])).add(Double.parseDouble(f[3]));
                }
            }
            int rounds = ns.get(0).get(0).size();
            double[][][] t = new double[widths.length][SIDES.length][rounds];
            for (int w = 0; w < widths.length; w++) {
                for (int side = 0; side < SIDES.length; side++) {
                    List<Double> v = ns.get(w).get(side);
                    Bench.check(v.size() == rounds, "the rotation's files differ in their rounds");
                    for (int r = 0; r < rounds; r++) {
                        t[w][side][r] = v.get(r);
                    }
                }
            }
            return new Times(widths, t, rounds, batch, warmups, files.size());
        }
    }

    static Times time(boolean quick)
    {
        int[] widths = widths();
        int[][] orders = new int[widths.length][];
        for (int w = 0; w < widths.length; w++) {
            orders[w] = spread(widths[w]);
        }
        // A batch passes every function of the widest rotation many times.
        int batch = Rotation.COUNT * (quick ? 2 : 16);
        int warmups = quick ? 3 : 20;
        int rounds = quick ? 3 : 31;
        Bench.level(1);
        // Every function answers 0 on every side before anything is timed.
        for (int side = 0; side < SIDES.length; side++) {
            for (int i = 0; i < Rotation.COUNT; i++) {
                int status = call(side, i);
                Bench.check(status == 0, SIDES[side] + " " + Rotation.NAMES[i] + " answered " + status);
            }
        }
        for (int r = 0; r < warmups; r++) {
            for (int w = 0; w < widths.length; w++) {
                for (int side = 0; side < SIDES.length; side++) {
                    Bench.sink += run(side, orders[w], batch);
                }
            }
        }
        System.err.println("rotation warm-up done: " + warmups + " x " + batch + " calls per width and side");
        double[][][] ns = new double[widths.length][SIDES.length][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int w = 0; w < widths.length; w++) {
                for (int j = 0; j < SIDES.length; j++) {
                    int side = (j + r) % SIDES.length;  // each round another side goes first
                    long t0 = System.nanoTime();
                    Bench.sink += run(side, orders[w], batch);
                    long t1 = System.nanoTime();
                    ns[w][side][r] = (double) (t1 - t0) / batch;
                }
            }
        }
        return new Times(widths, ns, rounds, batch, warmups);
    }

    static int call(int side, int i)
    {
        return side == 0 ? Rotation.library(i) : side == 1 ? Rotation.compact(i) : Rotation.bare(i);
    }

    static String id(int width)
    {
        return "rotation." + width;
    }

    /** How a width is named in the report. */
    static String width(int width)
    {
        if (width == 1) {
            return "1, " + Rotation.NAMES[spread(1)[0]] + " in a loop";
        }
        return width == Rotation.COUNT ? width + ", every one" : Integer.toString(width);
    }

    /** The median over the rounds of the library / compact ratio at width index w. */
    static double median(Times t, int w)
    {
        return Bench.quantile(Bench.ratios(t.ns[w][0], t.ns[w][1]), 0.5);
    }

    /** The widths whose median misses the target, as "over 256 functions (1.06)"; empty when it is met. */
    static List<String> missed(Times t)
    {
        List<String> missed = new ArrayList<>();
        for (int w = 0; w < t.widths.length; w++) {
            double m = median(t, w);
            if (Bench.rounded(m) > TARGET) {
                missed.add((t.widths[w] == 1 ? "in a loop" : t.widths[w] == Rotation.COUNT ? "over all "
                    + t.widths[w] + " functions" : "over " + t.widths[w] + " functions")
                    + Bench.f(" (%.2f)", m));
            }
        }
        return missed;
    }

    /**
     * The target's line of the report's table of targets, for the JDK
     * named: the median at every width and whether the target is met (a
     * quick run's short rounds judge nothing).
     */
    static String targetRow(Times t, String jdk, boolean quick)
    {
        StringBuilder s = new StringBuilder(Bench.f("| the rotation: the library at most %.2f x the compact binding's "
            + "time, at every width (JDK %s) | ", TARGET, jdk));
        for (int w = 0; w < t.widths.length; w++) {
            s.append(w == 0 ? "" : ", ").append(Bench.f("%.2f", median(t, w)));
            s.append(t.widths[w] == 1 ? " in a loop" : t.widths[w] == Rotation.COUNT ? " over all " + t.widths[w]
                : " over " + t.widths[w]);
        }
        List<String> missed = missed(t);
        s.append(" | ").append(quick ? Bench.NOT_JUDGED : missed.isEmpty() ? "met" : "missed: "
            + String.join(", ", missed)).append(" |\n");
        return s.toString();
    }

    static void report(StringBuilder s, Times t, boolean quick)
    {
        s.append(Bench.f("The rotation: %d functions with plain parameters, called in turn with device pointers "
            + "against the quiet stand-in, through the library, through a compact binding generated from the "
            + "same catalog (one small JNI function per NPP function over shared helpers) and through empty "
            + "natives of the same signatures; %s of %d calls per width and side after %d warm-up "
            + "batches. A ratio is the median of the rounds' ratios (25th–75th percentiles); \"over the empty "
            + "native\" takes the empty native's time off both sides first. The target: library / compact at "
            + "most %.2f at every width.%n%n",
            Rotation.COUNT, t.jvms == 1 ? t.rounds + " rounds" : Bench.f("%d rounds in %d JVMs (%d in each, each JVM "
                + "warmed up on its own)", t.rounds, t.jvms, t.rounds / t.jvms), t.batch, t.warmups, TARGET));
        s.append(Bench.f("| width | library, ns | compact, ns | empty native, ns | library / compact | over the empty "
            + "native | target, <= %.2f |%n", TARGET));
        s.append("|---|---|---|---|---|---|---|\n");
        for (int w = 0; w < t.widths.length; w++) {
            double[] lib = t.ns[w][0];
            double[] compact = t.ns[w][1];
            double[] bare = t.ns[w][2];
            double[] net = new double[t.rounds];
            for (int r = 0; r < t.rounds; r++) {
                net[r] = (lib[r] - bare[r]) / (compact[r] - bare[r]);
            }
            s.append("| ").append(width(t.widths[w])).append(" (`").append(id(t.widths[w])).append("`) | ");
            s.append(Bench.ns(lib)).append(" | ").append(Bench.ns(compact)).append(" | ").append(Bench.ns(bare));
            s.append(" | ").append(Bench.spread(Bench.ratios(lib, compact))).append(" | ").append(Bench.spread(net));
            s.append(" | ").append(quick ? Bench.NOT_JUDGED : Bench.rounded(median(t, w)) <= TARGET ? "met" : "missed");
            s.append(" |\n");
        }
        List<String> missed = missed(t);
        s.append('\n').append(Bench.f("The target, at most %.2f at every width: ", TARGET));
        s.append(quick ? "not judged, the rounds of a quick run are too short"
            : missed.isEmpty() ? "met" : "missed " + String.join(", ", missed)).append(".\n\n");
    }

    // --- the compact binding behaves as the library ---------------------------------------------------

    /**
     * Every function of the rotation through the library and through the
     * compact binding by reflection, with each object parameter null in
     * turn, with each value array empty (shorter than any count), and as in
     * the rotation: the same answer and the same exception, class and
     * message.
     * Prints a line per difference; answers the number of calls compared.
     */
    static int compare(PrintStream out, List<String> differences)
    {
        Map<String, Method> library = methods(Rararu.class);
        Map<String, Method> compact = methods(Compact.class);
        int compared = 0;
        Bench.level(1);
        for (String name : Rotation.NAMES) {
            Method a = library.get(name + "Native");
            Method b = compact.get(name);
            if (a == null || b == null) {
                differences.add(name + ": no " + (a == null ? "library" : "compact") + " native");
                continue;
            }
            Class<?>[] types = a.getParameterTypes();
            List<Object[]> calls = new ArrayList<>();
            calls.add(arguments(types, -1, -1));
            for (int j = 0; j < types.length; j++) {
                if (!types[j].isPrimitive()) {
                    calls.add(arguments(types, j, -1));
                }
                if (types[j].isArray()) {
                    calls.add(arguments(types, -1, j));
                }
            }
            for (Object[] args : calls) {
                String x = outcome(a, args);
                String y = outcome(b, args);
                compared++;
                if (!x.equals(y)) {
                    differences.add(name + ": the library " + x + ", the compact binding " + y);
                }
            }
        }
        return compared;
    }

    static Map<String, Method> methods(Class<?> c)
    {
        Map<String, Method> m = new HashMap<>();
        for (Method method : c.getDeclaredMethods()) {
            method.setAccessible(true);
            m.put(method.getName(), method);
        }
        return m;
    }

    /** The rotation's arguments (value arrays of 4); parameter nulled null, parameter shortened empty. */
    static Object[] arguments(Class<?>[] types, int nulled, int shortened)
    {
        Object[] a = new Object[types.length];
        int pointer = 0;
        for (int j = 0; j < types.length; j++) {
            Class<?> t = types[j];
            int n = j == shortened ? 0 : 4;
            if (t == NativePointerObject.class) {
                a[j] = Bench.devicePointer(pointer++);
            } else if (t == int.class) {
                a[j] = 1;
            } else if (t == byte.class) {
                a[j] = (byte) 1;
            } else if (t == short.class) {
                a[j] = (short) 1;
            } else if (t == float.class) {
                a[j] = 1f;
            } else if (t == double.class) {
                a[j] = 1d;
            } else if (t == NppiSize.class) {
                a[j] = new NppiSize(32, 16);
            } else if (t == NppiPoint.class) {
                a[j] = new NppiPoint(1, 1);
            } else if (t == NppiRect.class) {
                a[j] = new NppiRect(0, 0, 32, 16);
            } else if (t == byte[].class) {
                a[j] = new byte[n];
            } else if (t == short[].class) {
                a[j] = new short[n];
            } else if (t == int[].class) {
                a[j] = new int[n];
            } else if (t == long[].class) {
                a[j] = new long[n];
            } else if (t == float[].class) {
                a[j] = new float[n];
            } else if (t == double[].class) {
                a[j] = new double[n];
            } else {
                throw new IllegalStateException("no argument of " + t);
            }
            if (j == nulled) {
                a[j] = null;
            }
        }
        return a;
    }

    static String outcome(Method m, Object[] args)
    {
        try {
            return "answered " + m.invoke(null, args);
        } catch (InvocationTargetException e) {
            Throwable t = e.getCause();
            return "raised " + t.getClass().getName() + ": " + t.getMessage();
        } catch (IllegalAccessException e) {
            throw new IllegalStateException(e);
        }
    }

    /**
     * What the compact binding answers for a pelora/Pointer without a native address as the
     * first pointer of the typical call: an IllegalStateException, as it reads device pointers
     * only (the library reads on; the rotation never passes such a pointer).
     */
    static String withoutAddress()
    {
        Method m = methods(Compact.class).get(LOOPED);
        Object[] args = arguments(m.getParameterTypes(), -1, -1);
        args[0] = new Pointer();
        return outcome(m, args);
    }

    /**
     * The functions of {@link Rotation#VERBOSE} through one side at level 6, by reflection: as in
     * the rotation; with the first pointer a NativePointerObject that is not a pelora/Pointer and
     * the second a device pointer with a byteOffset; with each value array empty (the reading
     * stops after some pointers were read); starting below level 6 and finding it at the
     * release, and the reverse (the level set while NPP runs). Each case is a heading line,
     * the native lines, and its outcome.
     */
    static void verbose(String side)
    {
        boolean library = side.equals("library");
        Bench.check(library || side.equals("compact"), "no side " + side);
        Map<String, Method> methods = methods(library ? Rararu.class : Compact.class);
        Bench.devicePointer(Rotation.POINTERS - 1);  // the device images made before the first line
        NativePointerObject other = new NativePointerObject(Bench.devicePointer(0).getNativePointer())
        {
        };
        Pointer offset = ((Pointer) Bench.devicePointer(1)).withByteOffset(16);
        for (int i : Rotation.VERBOSE) {
            String name = Rotation.NAMES[i];
            Method m = methods.get(library ? name + "Native" : name);
            Class<?>[] types = m.getParameterTypes();
            Object[] plain = arguments(types, -1, -1);
            verboseCase(name + ", as in the rotation", m, plain, 6, 6);
            Object[] mixed = arguments(types, -1, -1);
            int pointers = 0;
            for (int j = 0; j < types.length; j++) {
                if (types[j] == NativePointerObject.class && pointers < 2) {
                    mixed[j] = pointers++ == 0 ? other : offset;
                }
            }
            verboseCase(name + ", another NativePointerObject and a byteOffset", m, mixed, 6, 6);
            for (int j = 0; j < types.length; j++) {
                if (types[j].isArray()) {
                    verboseCase(name + ", parameter " + j + " empty", m, arguments(types, -1, j), 6, 6);
                }
            }
            verboseCase(name + ", level 6 from NPP on", m, plain, 1, 6);
            verboseCase(name + ", level 1 from NPP on", m, plain, 6, 1);
        }
        Bench.level(1);
        Floor.flushOutput();
    }

    /** One call: at level start, and at level release from NPP on (the stand-in sets it). */
    static void verboseCase(String what, Method m, Object[] args, int start, int release)
    {
        Floor.flushOutput();
        System.out.println("-- " + what);
        Bench.level(start);
        if (release != start) {
            Floor.setQuiet(false);
            Floor.duringNextCall(() -> Bench.level(release));
        }
        String outcome = outcome(m, args);
        Bench.level(1);
        Floor.setQuiet(true);
        Floor.flushOutput();
        System.out.println("   " + outcome);
    }

    /** Every function once through one side at level 5: its trace line on standard output. */
    static void trace(String side)
    {
        int s = side.equals("library") ? 0 : side.equals("compact") ? 1 : -1;
        Bench.check(s >= 0, "no side " + side);
        Bench.devicePointer(Rotation.POINTERS - 1);  // the device images made before the first line
        Bench.level(5);
        for (int i = 0; i < Rotation.COUNT; i++) {
            call(s, i);
        }
        Bench.level(1);
    }
}
