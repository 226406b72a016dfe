package pelora.tavic.bench;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;

/**
 * What a wrapper call costs beyond NPP, against the JNI floor, with the NPP
 * stand-in in its quiet mode.
 *
 * <pre>
 * Bench count OUT            one counted call per case, repeated: JNI calls and
 *                            heap allocations per wrapper call (preload the
 *                            heap counter for the latter), as tab-separated lines
 * Bench time COUNTS REPORT [quick]
 *                            warm-up, then rounds of timed batches, every case
 *                            once per round; the report is a Markdown table of
 *                            medians and ratios, with the counts beside them
 * Bench check COUNTS         the exact counts against their targets; ends with
 *                            "N passed, N failed"
 * </pre>
 *
 * Times drift on a shared machine; ratios between cases measured in the same
 * round hold, so every ratio is the median over rounds of per-round ratios.
 * The native trace of the traced case goes to standard output: run the time
 * mode with standard output sent to /dev/null (the report goes to a file).
 */
public final class Bench
{
    static final int STEP = 64;
    static final NppiSize SIZE = new NppiSize(32, 16);
    static final int SMALL = 1 << 10;
    static final int LARGE = 16 << 20;

    // Fixtures, made once.
    static TypedPointer d1;
    static TypedPointer d2;
    static TypedPointer d3;
    static Pointer direct1;
    static Pointer direct2;
    static Pointer direct3;
    static Pointer small1;
    static Pointer small2;
    static Pointer small3;
    static Pointer large1;
    static Pointer large2;
    static Pointer large3;
    static Pointer view;
    static NativePointerObject[] planes;
    static final byte[] VALUES = {1, 2, 3, 4};
    static final int[] STEP_OUT = new int[1];

    static volatile int sink;

    /** One measured case: a timed loop through the JVM and a counted call. */
    abstract static class Case
    {
        final String id;
        final String what;

        Case(String id, String what)
        {
            this.id = id;
            this.what = what;
        }

        /** n calls; answers something the loop computed, so that it cannot be dropped. */
        abstract int timed(int n);

        /** One call (or pair) through Count: {JNI calls, allocations, releases}, with its breakdown. */
        abstract long[] counted(StringBuilder breakdown);
    }

    static long[] take(StringBuilder breakdown, String label)
    {
        long[] c = Count.last();
        if (breakdown.length() > 0) {
            breakdown.append("; ");
        }
        if (label != null) {
            breakdown.append(label).append(": ");
        }
        String calls = Count.breakdown();
        breakdown.append(calls.isEmpty() ? "none" : calls);
        return c;
    }

    static long[] sum(long[] a, long[] b)
    {
        long[] s = new long[3];
        for (int i = 0; i < 3; i++) {
            s[i] = a[i] < 0 || b[i] < 0 ? -1 : a[i] + b[i];
        }
        return s;
    }

    /** nppiAdd_8u_C1RSfs or a baseline of its signature, with the given pointers. */
    static Case add(String id, String what, int target, NativePointerObject p1, NativePointerObject p2,
        NativePointerObject p3, boolean traced)
    {
        return new Case(id, what)
        {
            @Override
            int timed(int n)
            {
                if (traced) {
                    Rararu.setLogLevelNative(5);
                }
                int s = 0;
                switch (target) {
                case Count.WRAPPER:
                    for (int i = 0; i < n; i++) {
                        s += Rararu.nppiAdd_8u_C1RSfsNative(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                    }
                    break;
                case Count.EMPTY:
                    for (int i = 0; i < n; i++) {
                        s += Floor.emptyAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                    }
                    break;
                case Count.NPP:
                    for (int i = 0; i < n; i++) {
                        s += Floor.nppAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                    }
                    break;
                default:
                    for (int i = 0; i < n; i++) {
                        s += Floor.handAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                    }
                    break;
                }
                if (traced) {
                    Rararu.setLogLevelNative(1);
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder breakdown)
            {
                if (traced) {
                    Rararu.setLogLevelNative(5);
                }
                int status = Count.add(target, p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                if (traced) {
                    Rararu.setLogLevelNative(1);
                }
                check(status == 0, id + " answered " + status);
                return take(breakdown, null);
            }
        };
    }

    static List<Case> cases()
    {
        List<Case> cases = new ArrayList<>();
        cases.add(add("floor.add.empty", "JNI floor: empty native with nppiAdd_8u_C1RSfsNative's signature",
            Count.EMPTY, d1, d2, d3, false));
        cases.add(add("floor.add.npp", "NPP only: the same, calling the quiet stand-in's nppiAdd_8u_C1RSfs",
            Count.NPP, d1, d2, d3, false));
        cases.add(add("floor.add.hand", "hand-written floor: per pointer IsInstanceOf, nativePointer, byteOffset;"
            + " width, height; the NPP call", Count.HAND, d1, d2, d3, false));
        cases.add(add("add.device", "nppiAdd_8u_C1RSfs, 3 device pointers", Count.WRAPPER, d1, d2, d3, false));
        cases.add(add("add.direct", "nppiAdd_8u_C1RSfs, 3 direct buffers", Count.WRAPPER, direct1, direct2,
            direct3, false));
        cases.add(add("add.array1k", "nppiAdd_8u_C1RSfs, 3 array-backed buffers of 1 KiB", Count.WRAPPER, small1,
            small2, small3, false));
        cases.add(add("add.array16m", "nppiAdd_8u_C1RSfs, 3 array-backed buffers of 16 MiB", Count.WRAPPER,
            large1, large2, large3, false));
        cases.add(add("add.view", "nppiAdd_8u_C1RSfs, pSrc1 a Pointer.to(d, d, d) pointer-array view,"
            + " 2 device pointers", Count.WRAPPER, view, d2, d3, false));
        cases.add(add("add.trace", "nppiAdd_8u_C1RSfs, 3 device pointers, trace at level 5 to /dev/null",
            Count.WRAPPER, d1, d2, d3, true));

        cases.add(new Case("floor.set.empty", "JNI floor: empty native with nppiSet_8u_C4RNative's signature")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    s += Floor.emptySet(VALUES, d1, STEP, SIZE);
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                Count.set(Count.EMPTY, VALUES, d1, STEP, SIZE);
                return take(b, null);
            }
        });
        cases.add(new Case("set.c4", "nppiSet_8u_C4R, a 4-element value array, 1 device pointer")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    s += Rararu.nppiSet_8u_C4RNative(VALUES, d1, STEP, SIZE);
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                int status = Count.set(Count.WRAPPER, VALUES, d1, STEP, SIZE);
                check(status == 0, id + " answered " + status);
                return take(b, null);
            }
        });

        cases.add(new Case("floor.copy.empty", "JNI floor: empty native with nppiCopy_8u_C3P3RNative's signature")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    s += Floor.emptyCopy(d1, STEP, planes, STEP, SIZE);
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                Count.copy(Count.EMPTY, d1, STEP, planes, STEP, SIZE);
                return take(b, null);
            }
        });
        cases.add(new Case("copy.p3", "nppiCopy_8u_C3P3R, 1 device pointer, a pointer array of 3 device pointers")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    s += Rararu.nppiCopy_8u_C3P3RNative(d1, STEP, planes, STEP, SIZE);
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                int status = Count.copy(Count.WRAPPER, d1, STEP, planes, STEP, SIZE);
                check(status == 0, id + " answered " + status);
                return take(b, null);
            }
        });

        cases.add(new Case("floor.malloc.empty", "JNI floor: empty natives with the signatures of"
            + " nppiMalloc_8u_C1Native and nppiFreeNative, one of each")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Floor.emptyMalloc(64, 16, STEP_OUT);
                    Floor.emptyFree(p);
                    s += p == null ? 1 : 0;
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                TypedPointer p = Count.malloc(Count.EMPTY, 64, 16, STEP_OUT);
                long[] a = take(b, "malloc");
                Count.free(Count.EMPTY, p);
                return sum(a, take(b, "free"));
            }
        });
        cases.add(new Case("floor.malloc.npp", "NPP only: the same, calling the quiet stand-in's"
            + " nppiMalloc_8u_C1 and nppiFree")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Floor.nppMalloc(64, 16, STEP_OUT);
                    Floor.nppFree(p);
                    s += p == null ? 1 : 0;
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                TypedPointer p = Count.malloc(Count.NPP, 64, 16, STEP_OUT);
                long[] a = take(b, "malloc");
                Count.free(Count.NPP, p);
                return sum(a, take(b, "free"));
            }
        });
        cases.add(new Case("malloc.free", "nppiMalloc_8u_C1 (a TypedPointer and a result array) + nppiFree")
        {
            @Override
            int timed(int n)
            {
                int s = 0;
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Rararu.nppiMalloc_8u_C1Native(64, 16, STEP_OUT);
                    Rararu.nppiFreeNative(p);
                    s += STEP_OUT[0];
                }
                return s;
            }

            @Override
            long[] counted(StringBuilder b)
            {
                TypedPointer p = Count.malloc(Count.WRAPPER, 64, 16, STEP_OUT);
                check(p != null && p.getNativePointer() != 0, id + ": no image");
                long[] a = take(b, "malloc");
                Count.free(Count.WRAPPER, p);
                return sum(a, take(b, "free"));
            }
        });
        return cases;
    }

    /** A line of the report: a case, what its ratio is taken against, and its target. */
    static final class Row
    {
        final String id;
        final String floor;      // the empty native of the same signature
        final String against;    // the reference of the ratio column
        final double target;     // the ratio's target, NaN for none
        final String heapOf;     // the baseline whose heap allocations are NPP's own, or null

        Row(String id, String floor, String against, double target, String heapOf)
        {
            this.id = id;
            this.floor = floor;
            this.against = against;
            this.target = target;
            this.heapOf = heapOf;
        }
    }

    static final double NONE = Double.NaN;

    static List<Row> rows()
    {
        String add = "floor.add.empty";
        return Arrays.asList(
            new Row("floor.add.empty", add, null, NONE, null),
            new Row("floor.add.npp", add, "floor.add.empty", NONE, null),
            new Row("floor.add.hand", add, "floor.add.npp", NONE, null),
            new Row("add.device", add, "floor.add.hand", 1.0, null),
            new Row("add.direct", add, "add.device", 1.3, null),
            new Row("add.array1k", add, "add.device", NONE, null),
            new Row("add.array16m", add, "add.array1k", 1.2, null),
            new Row("add.view", add, "add.device", NONE, null),
            new Row("add.trace", add, "add.device", NONE, null),
            new Row("floor.set.empty", "floor.set.empty", null, NONE, null),
            new Row("set.c4", "floor.set.empty", "floor.set.empty", NONE, null),
            new Row("floor.copy.empty", "floor.copy.empty", null, NONE, null),
            new Row("copy.p3", "floor.copy.empty", "floor.copy.empty", NONE, null),
            new Row("floor.malloc.empty", "floor.malloc.empty", null, NONE, null),
            new Row("floor.malloc.npp", "floor.malloc.empty", "floor.malloc.empty", NONE, null),
            new Row("malloc.free", "floor.malloc.empty", "floor.malloc.npp", NONE, "floor.malloc.npp"));
    }

    // ---------------------------------------------------------------------------------------------

    static void check(boolean condition, String message)
    {
        if (!condition) {
            throw new IllegalStateException(message);
        }
    }

    static void fixtures()
    {
        Floor.setQuiet(true);
        d1 = Rararu.nppiMalloc_8u_C1Native(STEP, SIZE.height, STEP_OUT);
        d2 = Rararu.nppiMalloc_8u_C1Native(STEP, SIZE.height, STEP_OUT);
        d3 = Rararu.nppiMalloc_8u_C1Native(STEP, SIZE.height, STEP_OUT);
        check(d1 != null && d2 != null && d3 != null, "no device images");
        direct1 = Pointer.to(ByteBuffer.allocateDirect(SMALL));
        direct2 = Pointer.to(ByteBuffer.allocateDirect(SMALL));
        direct3 = Pointer.to(ByteBuffer.allocateDirect(SMALL));
        small1 = Pointer.to(new byte[SMALL]);
        small2 = Pointer.to(new byte[SMALL]);
        small3 = Pointer.to(new byte[SMALL]);
        large1 = Pointer.to(new byte[LARGE]);
        large2 = Pointer.to(new byte[LARGE]);
        large3 = Pointer.to(new byte[LARGE]);
        view = Pointer.to(d1, d2, d3);
        planes = new NativePointerObject[] {d1, d2, d3};
    }

    public static void main(String[] args) throws IOException
    {
        if (args.length >= 2 && args[0].equals("count")) {
            fixtures();
            count(Paths.get(args[1]));
        } else if (args.length >= 3 && args[0].equals("time")) {
            fixtures();
            boolean quick = args.length > 3 && args[3].equals("quick");
            time(readCounts(Paths.get(args[1])), Paths.get(args[2]), quick);
        } else if (args.length >= 2 && args[0].equals("check")) {
            System.exit(checkCounts(readCounts(Paths.get(args[1]))) ? 0 : 1);
        } else {
            System.err.println("usage: Bench count OUT | time COUNTS REPORT [quick] | check COUNTS");
            System.exit(2);
        }
    }

    // --- counts ------------------------------------------------------------------------------------

    /** The counts of one case: {JNI calls, allocations, releases}, each as min and max over the calls. */
    static final class Counted
    {
        final long[] min;
        final long[] max;
        final String breakdown;

        Counted(long[] min, long[] max, String breakdown)
        {
            this.min = min;
            this.max = max;
            this.breakdown = breakdown;
        }

        boolean exact(int i)
        {
            return min[i] == max[i];
        }

        String show(int i)
        {
            if (min[i] < 0) {
                return "n/a";
            }
            return exact(i) ? Long.toString(min[i]) : min[i] + "–" + max[i];
        }
    }

    static final int COUNT_WARMUP = 200;
    static final int COUNTED_CALLS = 500;

    static void count(Path out) throws IOException
    {
        StringBuilder text = new StringBuilder();
        for (Case c : cases()) {
            for (int i = 0; i < COUNT_WARMUP; i++) {
                c.counted(new StringBuilder());
            }
            long[] min = {Long.MAX_VALUE, Long.MAX_VALUE, Long.MAX_VALUE};
            long[] max = {Long.MIN_VALUE, Long.MIN_VALUE, Long.MIN_VALUE};
            String breakdown = null;
            for (int i = 0; i < COUNTED_CALLS; i++) {
                StringBuilder b = new StringBuilder();
                long[] v = c.counted(b);
                for (int k = 0; k < 3; k++) {
                    min[k] = Math.min(min[k], v[k]);
                    max[k] = Math.max(max[k], v[k]);
                }
                breakdown = b.toString();
            }
            text.append(c.id);
            for (int k = 0; k < 3; k++) {
                text.append('\t').append(min[k]).append('\t').append(max[k]);
            }
            text.append('\t').append(breakdown.isEmpty() ? "none" : breakdown).append('\n');
        }
        Files.write(out, text.toString().getBytes(StandardCharsets.UTF_8));
    }

    static Map<String, Counted> readCounts(Path file) throws IOException
    {
        Map<String, Counted> counts = new LinkedHashMap<>();
        if (!Files.exists(file)) {
            return counts;
        }
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            String[] f = line.split("\t");
            if (f.length < 8) {
                continue;
            }
            long[] min = new long[3];
            long[] max = new long[3];
            for (int k = 0; k < 3; k++) {
                min[k] = Long.parseLong(f[1 + 2 * k]);
                max[k] = Long.parseLong(f[2 + 2 * k]);
            }
            counts.put(f[0], new Counted(min, max, f[7]));
        }
        return counts;
    }

    static int passed;
    static int failed;

    static void expect(boolean ok, String what)
    {
        System.out.println((ok ? "ok     " : "FAILED ") + what);
        if (ok) {
            passed++;
        } else {
            failed++;
        }
    }

    /** The deterministic figures against their targets; no time is looked at. */
    static boolean checkCounts(Map<String, Counted> counts)
    {
        List<String> missing = new ArrayList<>();
        for (Case c : cases()) {
            if (!counts.containsKey(c.id)) {
                missing.add(c.id);
            }
        }
        expect(missing.isEmpty(), "every case was counted" + (missing.isEmpty() ? "" : ", missing: " + missing));
        Counted empty = counts.get("floor.add.empty");
        Counted hand = counts.get("floor.add.hand");
        Counted nppHeap = counts.get("floor.malloc.npp");
        Counted device = counts.get("add.device");
        Counted small = counts.get("add.array1k");
        Counted large = counts.get("add.array16m");
        if (empty != null && hand != null && nppHeap != null && device != null && small != null && large != null) {
            // The instruments first: an empty native makes no JNI call and no
            // allocation, the hand-written floor exactly its eleven reads, and
            // the stand-in's allocation is seen.
            expect(empty.exact(0) && empty.min[0] == 0 && empty.exact(1) && empty.min[1] == 0,
                "empty native: 0 JNI calls, 0 heap allocations (" + empty.show(0) + ", " + empty.show(1) + ")");
            expect(hand.exact(0) && hand.min[0] == 11,
                "hand-written floor: 11 JNI calls (" + hand.show(0) + ": " + hand.breakdown + ")");
            expect(nppHeap.min[1] >= 1, "the heap counter sees the stand-in's own allocation in nppiMalloc_8u_C1 ("
                + nppHeap.show(1) + ")");
            expect(device.exact(0) && device.max[0] <= 11,
                "add.device: at most 11 JNI calls per call (" + device.show(0) + ": " + device.breakdown + ")");
            expect(device.exact(1) && device.max[1] == 0,
                "add.device: no heap allocation per call (" + device.show(1) + ")");
            expect(small.exact(0) && large.exact(0) && small.min[0] == large.min[0],
                "array-backed 16 MiB and 1 KiB: the same JNI calls (" + large.show(0) + ", " + small.show(0) + ")");
            expect(small.exact(1) && large.exact(1) && small.min[1] == large.min[1],
                "array-backed 16 MiB and 1 KiB: the same heap allocations, nothing copied (" + large.show(1) + ", "
                    + small.show(1) + ")");
        }
        System.out.println(passed + " passed, " + failed + " failed");
        return failed == 0;
    }

    // --- times -------------------------------------------------------------------------------------

    static void time(Map<String, Counted> counts, Path reportFile, boolean quick) throws IOException
    {
        List<Case> cases = cases();
        int warmups = quick ? 2 : 10;
        int batch = quick ? 2_000 : 20_000;
        int rounds = quick ? 3 : 41;
        PrintStream err = System.err;
        for (int w = 0; w < warmups; w++) {
            for (Case c : cases) {
                sink += c.timed(batch);
            }
        }
        err.println("warm-up done: " + warmups + " x " + batch + " calls per case");
        double[][] ns = new double[cases.size()][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < cases.size(); k++) {
                int i = (k + r) % cases.size();  // each round starts with another case
                Case c = cases.get(i);
                long t0 = System.nanoTime();
                sink += c.timed(batch);
                long t1 = System.nanoTime();
                ns[i][r] = (double) (t1 - t0) / batch;
            }
        }
        Map<String, double[]> byId = new LinkedHashMap<>();
        Map<String, String> what = new LinkedHashMap<>();
        for (int i = 0; i < cases.size(); i++) {
            byId.put(cases.get(i).id, ns[i]);
            what.put(cases.get(i).id, cases.get(i).what);
        }
        String report = report(byId, what, counts, rounds, batch, warmups);
        Files.write(reportFile, report.getBytes(StandardCharsets.UTF_8));
    }

    static double[] ratios(double[] a, double[] b)
    {
        double[] r = new double[a.length];
        for (int i = 0; i < a.length; i++) {
            r[i] = a[i] / b[i];
        }
        return r;
    }

    static double quantile(double[] values, double q)
    {
        double[] s = values.clone();
        Arrays.sort(s);
        int i = (int) Math.round(q * (s.length - 1));
        return s[i];
    }

    static String f(String format, Object... args)
    {
        return String.format(Locale.ROOT, format, args);
    }

    static String report(Map<String, double[]> ns, Map<String, String> what, Map<String, Counted> counts,
        int rounds, int batch, int warmups)
    {
        StringBuilder s = new StringBuilder();
        s.append(f("JVM %s %s; %d rounds of %d calls per case after %d warm-up batches; %d processors%n%n",
            System.getProperty("java.vm.name"), System.getProperty("java.version"), rounds, batch, warmups,
            Runtime.getRuntime().availableProcessors()));
        s.append("| case | ns per call, median (p25–p75) | × JNI floor | ratio (p25–p75) | against | target "
            + "| JNI calls per call | heap allocations per call |\n");
        s.append("|---|---|---|---|---|---|---|---|\n");
        for (Row row : rows()) {
            double[] t = ns.get(row.id);
            s.append("| `").append(row.id).append("` ").append(what.get(row.id)).append(" | ");
            s.append(f("%.1f (%.1f–%.1f)", quantile(t, 0.5), quantile(t, 0.25), quantile(t, 0.75))).append(" | ");
            s.append(row.floor.equals(row.id) ? "1" : f("%.2f", quantile(ratios(t, ns.get(row.floor)), 0.5)));
            s.append(" | ");
            if (row.against == null) {
                s.append("| | |");
            } else {
                double[] r = ratios(t, ns.get(row.against));
                double median = quantile(r, 0.5);
                s.append(f("%.2f (%.2f–%.2f)", median, quantile(r, 0.25), quantile(r, 0.75)));
                s.append(" | `").append(row.against).append("` | ");
                if (Double.isNaN(row.target)) {
                    s.append(" |");
                } else if (median <= row.target) {
                    s.append(f("<= %.1f: met |", row.target));
                } else {
                    s.append(f("<= %.1f: missed by %.0f%% |", row.target, 100 * (median / row.target - 1)));
                }
            }
            Counted c = counts.get(row.id);
            if (c == null) {
                s.append(" n/a | n/a |\n");
            } else {
                s.append(' ').append(c.show(0)).append(" | ").append(c.show(1));
                Counted npp = row.heapOf == null ? null : counts.get(row.heapOf);
                if (npp != null) {
                    s.append(" (NPP's own: ").append(npp.show(1)).append(')');
                }
                s.append(" |\n");
            }
        }
        s.append("\nJNI calls per case:\n\n");
        for (Map.Entry<String, Counted> e : counts.entrySet()) {
            s.append("- `").append(e.getKey()).append("`: ").append(e.getValue().breakdown).append('\n');
        }
        return s.toString();
    }
}
