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
 * What a wrapper call costs against the floor of its path, a native written
 * by hand for that path alone that gives Java exactly what the wrapper gives
 * it, with the fewest JNI calls; beside each, NPP's own cost (the quiet
 * stand-in) and the empty native of the signature.
 *
 * <pre>
 * Bench count OUT [few]      one counted call per case, repeated: JNI calls and
 *                            heap allocations per call (preload the heap
 *                            counter for the latter), as tab-separated lines;
 *                            few: a few calls per case (in a checked JVM,
 *                            which copies every array it holds)
 * Bench time COUNTS PREFIX [quick]
 *                            warm-up, then rounds of timed batches, every case
 *                            once per round, then the rotation's rounds
 *                            (RotationBench); Markdown tables of medians and
 *                            ratios, with the counts beside them, in
 *                            PREFIX-rotation.md, PREFIX-paths.md, PREFIX-cases.md,
 *                            and the rows of the report's summary: the
 *                            rotation's target in PREFIX-target.md, the
 *                            paths' bound in PREFIX-bound.md (quick: short
 *                            rounds, whose ratios judge nothing)
 * Bench check COUNTS         the exact counts against their targets; ends with
 *                            "N passed, N failed"
 * Bench targets COUNTS       the exact counts' rows of the report's table of
 *                            targets (Markdown)
 * Bench same                 the compact binding against the library, every
 *                            function of the rotation; "N passed, N failed"
 * Bench trace library|compact
 *                            every function of the rotation once at level 5
 * Bench verbose library|compact
 *                            a handful of the rotation's functions at level 6,
 *                            in several cases each (RotationBench.verbose)
 * </pre>
 *
 * Times drift on a shared machine; ratios between cases measured in the same
 * round hold, so every ratio is the median over rounds of per-round ratios.
 * The traced cases print to standard output: run the time mode with standard
 * output sent to /dev/null (the report goes to a file).
 */
public final class Bench
{
    static final int STEP = 64;
    static final NppiSize SIZE = new NppiSize(32, 16);
    static final int SMALL = 1 << 10;
    static final int LARGE = 16 << 20;
    static final int WIDE = 64;  // entries of the larger pointer-array view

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
    static Pointer wideView;
    static NativePointerObject[] planes;
    static final byte[] VALUES = {1, 2, 3, 4};
    static final double[] SUM = new double[1];
    static final float[][] TWIST = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    static final int[] STEP_OUT = new int[1];

    static volatile int sink;

    interface Loop
    {
        /** n calls; answers something the loop computed, so that it cannot be dropped. */
        int run(int n);
    }

    interface Once
    {
        /** One call (or pair) through Count: {JNI calls, allocations, releases}, with its breakdown. */
        long[] run(StringBuilder breakdown);
    }

    /** One measured case: a timed loop through the JVM and a counted call. */
    static final class Case
    {
        final String id;
        final String what;
        final Loop timed;
        final Once counted;

        Case(String id, String what, Loop timed, Once counted)
        {
            this.id = id;
            this.what = what;
            this.timed = timed;
            this.counted = counted;
        }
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

    static void level(int level)
    {
        Rararu.setLogLevelNative(level);
        Floor.setLogLevel(level);
        Compact.setLogLevel(level);
    }

    static final List<NativePointerObject> DEVICE = new ArrayList<>();

    /** The k-th device pointer of the rotation's calls: a device image of its own, made once. */
    static synchronized NativePointerObject devicePointer(int k)
    {
        Floor.setQuiet(true);
        while (DEVICE.size() <= k) {
            TypedPointer p = Rararu.nppiMalloc_8u_C1Native(STEP, SIZE.height, new int[1]);
            check(p != null && p.getNativePointer() != 0, "no device image");
            DEVICE.add(p);
        }
        return DEVICE.get(k);
    }

    static int checked(String id, int status)
    {
        check(status == 0, id + " answered " + status);
        return status;
    }

    /** nppiAdd_8u_C1RSfs or one of its baselines, with the given pointers, at the given log level. */
    static Case add(String id, String what, int target, NativePointerObject p1, NativePointerObject p2,
        NativePointerObject p3, int logLevel)
    {
        Loop timed = n -> {
            level(logLevel);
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
            case Count.FLOOR_DIRECT:
                for (int i = 0; i < n; i++) {
                    s += Floor.directAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                }
                break;
            case Count.FLOOR_ARRAY:
                for (int i = 0; i < n; i++) {
                    s += Floor.arrayAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                }
                break;
            case Count.FLOOR_VIEW:
                for (int i = 0; i < n; i++) {
                    s += Floor.viewAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                }
                break;
            default:
                for (int i = 0; i < n; i++) {
                    s += Floor.deviceAdd(p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
                }
                break;
            }
            level(1);
            return s;
        };
        Once counted = b -> {
            level(logLevel);
            int status = Count.add(target, p1, STEP, p2, STEP, p3, STEP, SIZE, 0);
            level(1);
            checked(id, status);
            return take(b, null);
        };
        return new Case(id, what, timed, counted);
    }

    static Case set(String id, String what, int target)
    {
        Loop timed = n -> {
            int s = 0;
            switch (target) {
            case Count.WRAPPER:
                for (int i = 0; i < n; i++) {
                    s += Rararu.nppiSet_8u_C4RNative(VALUES, d1, STEP, SIZE);
                }
                break;
            case Count.EMPTY:
                for (int i = 0; i < n; i++) {
                    s += Floor.emptySet(VALUES, d1, STEP, SIZE);
                }
                break;
            case Count.NPP:
                for (int i = 0; i < n; i++) {
                    s += Floor.nppSet(VALUES, d1, STEP, SIZE);
                }
                break;
            default:
                for (int i = 0; i < n; i++) {
                    s += Floor.handSet(VALUES, d1, STEP, SIZE);
                }
                break;
            }
            return s;
        };
        Once counted = b -> {
            checked(id, Count.set(target, VALUES, d1, STEP, SIZE));
            return take(b, null);
        };
        return new Case(id, what, timed, counted);
    }

    static Case copy(String id, String what, int target)
    {
        Loop timed = n -> {
            int s = 0;
            switch (target) {
            case Count.WRAPPER:
                for (int i = 0; i < n; i++) {
                    s += Rararu.nppiCopy_8u_C3P3RNative(d1, STEP, planes, STEP, SIZE);
                }
                break;
            case Count.EMPTY:
                for (int i = 0; i < n; i++) {
                    s += Floor.emptyCopy(d1, STEP, planes, STEP, SIZE);
                }
                break;
            case Count.NPP:
                for (int i = 0; i < n; i++) {
                    s += Floor.nppCopy(d1, STEP, planes, STEP, SIZE);
                }
                break;
            default:
                for (int i = 0; i < n; i++) {
                    s += Floor.handCopy(d1, STEP, planes, STEP, SIZE);
                }
                break;
            }
            return s;
        };
        Once counted = b -> {
            checked(id, Count.copy(target, d1, STEP, planes, STEP, SIZE));
            return take(b, null);
        };
        return new Case(id, what, timed, counted);
    }

    static Case sumCase(String id, String what, int target)
    {
        Loop timed = n -> {
            int s = 0;
            switch (target) {
            case Count.WRAPPER:
                for (int i = 0; i < n; i++) {
                    s += Rararu.nppiSum_8u_C1RNative(d1, STEP, SIZE, d2, SUM);
                }
                break;
            case Count.EMPTY:
                for (int i = 0; i < n; i++) {
                    s += Floor.emptySum(d1, STEP, SIZE, d2, SUM);
                }
                break;
            case Count.NPP:
                for (int i = 0; i < n; i++) {
                    s += Floor.nppSum(d1, STEP, SIZE, d2, SUM);
                }
                break;
            default:
                for (int i = 0; i < n; i++) {
                    s += Floor.handSum(d1, STEP, SIZE, d2, SUM);
                }
                break;
            }
            return s;
        };
        Once counted = b -> {
            checked(id, Count.sum(target, d1, STEP, SIZE, d2, SUM));
            return take(b, null);
        };
        return new Case(id, what, timed, counted);
    }

    static Case twist(String id, String what, int target)
    {
        Loop timed = n -> {
            int s = 0;
            switch (target) {
            case Count.WRAPPER:
                for (int i = 0; i < n; i++) {
                    s += Rararu.nppiColorTwist32f_8u_C3RNative(d1, STEP, d2, STEP, SIZE, TWIST);
                }
                break;
            case Count.EMPTY:
                for (int i = 0; i < n; i++) {
                    s += Floor.emptyTwist(d1, STEP, d2, STEP, SIZE, TWIST);
                }
                break;
            case Count.NPP:
                for (int i = 0; i < n; i++) {
                    s += Floor.nppTwist(d1, STEP, d2, STEP, SIZE, TWIST);
                }
                break;
            default:
                for (int i = 0; i < n; i++) {
                    s += Floor.handTwist(d1, STEP, d2, STEP, SIZE, TWIST);
                }
                break;
            }
            return s;
        };
        Once counted = b -> {
            checked(id, Count.twist(target, d1, STEP, d2, STEP, SIZE, TWIST));
            return take(b, null);
        };
        return new Case(id, what, timed, counted);
    }

    /** nppiMalloc_8u_C1 and nppiFree, one of each per call. */
    static Case malloc(String id, String what, int target)
    {
        Loop timed = n -> {
            int s = 0;
            switch (target) {
            case Count.WRAPPER:
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Rararu.nppiMalloc_8u_C1Native(64, 16, STEP_OUT);
                    Rararu.nppiFreeNative(p);
                    s += STEP_OUT[0];
                }
                break;
            case Count.EMPTY:
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Floor.emptyMalloc(64, 16, STEP_OUT);
                    Floor.emptyFree(p);
                    s += p == null ? 1 : 0;
                }
                break;
            case Count.NPP:
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Floor.nppMalloc(64, 16, STEP_OUT);
                    Floor.nppFree(p);
                    s += p == null ? 1 : 0;
                }
                break;
            default:
                for (int i = 0; i < n; i++) {
                    TypedPointer p = Floor.handMalloc(64, 16, STEP_OUT);
                    Floor.handFree(p);
                    s += STEP_OUT[0];
                }
                break;
            }
            return s;
        };
        Once counted = b -> {
            TypedPointer p = Count.malloc(target, 64, 16, STEP_OUT);
            boolean answers = target == Count.WRAPPER || target == Count.FLOOR;
            check(!answers || (p != null && p.getNativePointer() != 0), id + ": no image");
            long[] a = take(b, "malloc");
            Count.free(target, p);
            return sum(a, take(b, "free"));
        };
        return new Case(id, what, timed, counted);
    }

    static List<Case> cases()
    {
        List<Case> c = new ArrayList<>();
        c.add(add("add.empty", "empty native with nppiAdd_8u_C1RSfsNative's signature", Count.EMPTY, d1, d2, d3, 1));
        c.add(add("add.npp", "the quiet stand-in's nppiAdd_8u_C1RSfs, called once", Count.NPP, d1, d2, d3, 1));
        c.add(add("add.device.floor", "floor: 3 device pointers", Count.FLOOR, d1, d2, d3, 1));
        c.add(add("add.device", "nppiAdd_8u_C1RSfs, 3 device pointers", Count.WRAPPER, d1, d2, d3, 1));
        c.add(add("add.direct.floor", "floor: 3 direct buffers", Count.FLOOR_DIRECT, direct1, direct2, direct3, 1));
        c.add(add("add.direct", "nppiAdd_8u_C1RSfs, 3 direct buffers", Count.WRAPPER, direct1, direct2, direct3, 1));
        c.add(add("add.array1k.floor", "floor: 3 array-backed buffers of 1 KiB", Count.FLOOR_ARRAY, small1, small2,
            small3, 1));
        c.add(add("add.array1k", "nppiAdd_8u_C1RSfs, 3 array-backed buffers of 1 KiB", Count.WRAPPER, small1, small2,
            small3, 1));
        c.add(add("add.array16m.floor", "floor: 3 array-backed buffers of 16 MiB", Count.FLOOR_ARRAY, large1, large2,
            large3, 1));
        c.add(add("add.array16m", "nppiAdd_8u_C1RSfs, 3 array-backed buffers of 16 MiB", Count.WRAPPER, large1,
            large2, large3, 1));
        c.add(add("add.view.floor", "floor: pSrc1 a Pointer.to(d, d, d), 2 device pointers", Count.FLOOR_VIEW, view,
            d2, d3, 1));
        c.add(add("add.view", "nppiAdd_8u_C1RSfs, pSrc1 a Pointer.to(d, d, d) pointer-array view, 2 device pointers",
            Count.WRAPPER, view, d2, d3, 1));
        c.add(add("add.view64.floor", "floor: pSrc1 a pointer-array view of 64 device pointers, 2 device pointers",
            Count.FLOOR_VIEW, wideView, d2, d3, 1));
        c.add(add("add.view64", "nppiAdd_8u_C1RSfs, pSrc1 a pointer-array view of 64 device pointers,"
            + " 2 device pointers", Count.WRAPPER, wideView, d2, d3, 1));
        c.add(add("add.trace.floor", "floor: 3 device pointers, its trace line at level 5 (one printf)", Count.FLOOR,
            d1, d2, d3, 5));
        c.add(add("add.trace", "nppiAdd_8u_C1RSfs, 3 device pointers, trace at level 5 to /dev/null", Count.WRAPPER,
            d1, d2, d3, 5));

        c.add(set("set.empty", "empty native with nppiSet_8u_C4RNative's signature", Count.EMPTY));
        c.add(set("set.npp", "the quiet stand-in's nppiSet_8u_C4R, called once", Count.NPP));
        c.add(set("set.c4.floor", "floor: a 4-element value array, 1 device pointer", Count.FLOOR));
        c.add(set("set.c4", "nppiSet_8u_C4R, a 4-element value array, 1 device pointer", Count.WRAPPER));

        c.add(copy("copy.empty", "empty native with nppiCopy_8u_C3P3RNative's signature", Count.EMPTY));
        c.add(copy("copy.npp", "the quiet stand-in's nppiCopy_8u_C3P3R, called once", Count.NPP));
        c.add(copy("copy.p3.floor", "floor: 1 device pointer, a plane array of 3 device pointers", Count.FLOOR));
        c.add(copy("copy.p3", "nppiCopy_8u_C3P3R, 1 device pointer, a plane array of 3 device pointers",
            Count.WRAPPER));

        c.add(sumCase("sum.empty", "empty native with nppiSum_8u_C1RNative's signature", Count.EMPTY));
        c.add(sumCase("sum.npp", "the quiet stand-in's nppiSum_8u_C1R, called once", Count.NPP));
        c.add(sumCase("sum.result.floor", "floor: 2 device pointers, a result array", Count.FLOOR));
        c.add(sumCase("sum.result", "nppiSum_8u_C1R, 2 device pointers, a result array", Count.WRAPPER));

        c.add(twist("twist.empty", "empty native with nppiColorTwist32f_8u_C3RNative's signature", Count.EMPTY));
        c.add(twist("twist.npp", "the quiet stand-in's nppiColorTwist32f_8u_C3R, called once", Count.NPP));
        c.add(twist("twist.matrix.floor", "floor: 2 device pointers, a 3 x 4 matrix", Count.FLOOR));
        c.add(twist("twist.matrix", "nppiColorTwist32f_8u_C3R, 2 device pointers, a 3 x 4 matrix", Count.WRAPPER));

        c.add(malloc("malloc.empty", "empty natives with the signatures of nppiMalloc_8u_C1Native and nppiFreeNative",
            Count.EMPTY));
        c.add(malloc("malloc.npp", "the quiet stand-in's nppiMalloc_8u_C1 and nppiFree", Count.NPP));
        c.add(malloc("malloc.free.floor", "floor: a TypedPointer and a result array; a device pointer", Count.FLOOR));
        c.add(malloc("malloc.free", "nppiMalloc_8u_C1 (a TypedPointer and a result array) + nppiFree",
            Count.WRAPPER));
        return c;
    }

    /**
     * The bound the design keeps on every path against its floor, a bound
     * rather than a target: one call path shared by every wrapper costs each
     * path a few nanoseconds over a native written for that path alone. The
     * target is the rotation's (RotationBench.TARGET). docs/benchmark.md
     * gives the runs it was set from.
     */
    static final double BOUND = 1.25;

    /** What a quick run writes where a full one judges a ratio. */
    static final String NOT_JUDGED = "not judged (quick run)";

    /** A ratio as the report shows it, to two decimals, so that what it judges is what it shows. */
    static double rounded(double ratio)
    {
        return Math.round(ratio * 100) / 100.0;
    }

    /** A measured path: the wrapper's case, its floor's, and the baselines of its signature. */
    static final class Route
    {
        final String id;        // the wrapper's case; the floor's is id + ".floor"
        final String path;      // what the path is, for the report
        final String signature; // the baselines are signature + ".empty" and signature + ".npp"
        final int floorCalls;   // the JNI calls of one call of the floor, exactly

        Route(String id, String path, String signature, int floorCalls)
        {
            this.id = id;
            this.path = path;
            this.signature = signature;
            this.floorCalls = floorCalls;
        }

        String floor()
        {
            return id + ".floor";
        }
    }

    /**
     * The paths, with the JNI calls of their floors: every write-back made
     * (value arrays and matrices always; each element of an array of
     * pointers read again and written), so that a floor that stops writing
     * back is seen here rather than as a wrapper that seems to beat it.
     */
    static List<Route> routes()
    {
        return Arrays.asList(
            new Route("add.device", "device pointers (the typical call)", "add", 11),
            new Route("add.direct", "direct buffers", "add", 20),
            new Route("add.array1k", "array-backed buffers, 1 KiB", "add", 38),
            new Route("add.array16m", "array-backed buffers, 16 MiB", "add", 38),
            // 25 to read; the array again, its length, 4 per element
            new Route("add.view", "a pointer-array view, 3 entries", "add", 25 + 2 + 3 * 4),
            // 269 to read and one EnsureLocalCapacity for the references kept; 2 + 4 per element
            new Route("add.view64", "a pointer-array view, 64 entries", "add", 269 + 1 + 2 + 64 * 4),
            new Route("add.trace", "the level-5 trace", "add", 11),
            new Route("set.c4", "a value array", "set", 7 + 1),
            new Route("copy.p3", "a plane array", "copy", 18),
            new Route("sum.result", "a result array", "sum", 10),
            // 18 to read; per row the row again, its length, one region
            new Route("twist.matrix", "a matrix", "twist", 18 + 3 * 3),
            new Route("malloc.free", "allocation with free", "malloc", 7));
    }

    static final String[] SIGNATURES = {"add", "set", "copy", "sum", "twist", "malloc"};
    static final String[] SIGNATURE_NAMES = {"nppiAdd_8u_C1RSfs", "nppiSet_8u_C4R", "nppiCopy_8u_C3P3R",
        "nppiSum_8u_C1R", "nppiColorTwist32f_8u_C3R", "nppiMalloc_8u_C1 + nppiFree"};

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
        level(1);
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
        NativePointerObject[] wide = new NativePointerObject[WIDE];
        for (int i = 0; i < WIDE; i++) {
            wide[i] = i % 3 == 0 ? d1 : i % 3 == 1 ? d2 : d3;
        }
        wideView = Pointer.to(wide);
        planes = new NativePointerObject[] {d1, d2, d3};
    }

    public static void main(String[] args) throws IOException
    {
        if (args.length >= 2 && args[0].equals("count")) {
            fixtures();
            writeBacks();
            boolean few = args.length > 2 && args[2].equals("few");
            count(Paths.get(args[1]), few ? 2 : COUNT_WARMUP, few ? 3 : COUNTED_CALLS);
        } else if (args.length >= 3 && args[0].equals("time")) {
            fixtures();
            boolean quick = args.length > 3 && args[3].equals("quick");
            time(readCounts(Paths.get(args[1])), Paths.get(args[2]), quick);
        } else if (args.length == 2 && args[0].equals("rotation")) {
            // the rotation alone, in a JVM of its own, its times into the file
            fixtures();
            Files.write(Paths.get(args[1]), RotationBench.time(false).text().getBytes(StandardCharsets.UTF_8));
        } else if (args.length >= 3 && args[0].equals("pooled")) {
            // the rotation's report over the rounds of every file given
            List<Path> files = new ArrayList<>();
            for (String a : Arrays.asList(args).subList(2, args.length)) {
                files.add(Paths.get(a));
            }
            rotationReport(Paths.get(args[1]), RotationBench.Times.pooled(files), false);
        } else if (args.length >= 2 && args[0].equals("check")) {
            System.exit(checkCounts(readCounts(Paths.get(args[1]))) ? 0 : 1);
        } else if (args.length >= 2 && args[0].equals("targets")) {
            System.out.print(countTargets(readCounts(Paths.get(args[1]))));
        } else if (args.length >= 1 && args[0].equals("same")) {
            fixtures();
            List<String> differences = new ArrayList<>();
            int compared = RotationBench.compare(System.out, differences);
            expect(differences.isEmpty() && compared > 0, "the compact binding answers and raises as the library in "
                + compared + " calls of the rotation's " + Rotation.COUNT + " functions (each object parameter null "
                + "in turn, each value array empty)" + (differences.isEmpty() ? "" : ": " + differences.size()
                + " differ"));
            for (String d : differences.subList(0, Math.min(20, differences.size()))) {
                System.out.println("       " + d);
            }
            String refused = RotationBench.withoutAddress();
            expect(refused.equals("raised java.lang.IllegalStateException: compact binding: device pointers only"),
                "the compact binding refuses a pelora/Pointer without a native address, which the rotation never "
                + "passes (" + refused + ")");
            System.out.println(passed + " passed, " + failed + " failed");
            System.exit(failed == 0 ? 0 : 1);
        } else if (args.length >= 2 && args[0].equals("trace")) {
            fixtures();
            RotationBench.trace(args[1]);
        } else if (args.length >= 2 && args[0].equals("verbose")) {
            fixtures();
            RotationBench.verbose(args[1]);
        } else {
            System.err.println("usage: Bench count OUT | time COUNTS PREFIX [quick] | rotation OUT | pooled PREFIX FILE..."
                + " | check COUNTS | targets COUNTS | same"
                + " | trace library|compact | verbose library|compact");
            System.exit(2);
        }
    }

    /**
     * What the floor of a pointer-array view writes back, beside the
     * wrapper: an element given as a device address plus a byteOffset ends
     * with the sum as its nativePointer and a byteOffset of 0, whatever NPP
     * did, and an element left as it was stays so.
     */
    static void writeBacks()
    {
        for (int target : new int[] {Count.WRAPPER, Count.FLOOR_VIEW}) {
            String who = target == Count.WRAPPER ? "the wrapper" : "the view's floor";
            Pointer folded = d1.withByteOffset(16);
            Pointer plain = d2.withByteOffset(0);
            Pointer v = Pointer.to(folded, plain);
            checked(who, Count.add(target, v, STEP, d2, STEP, d3, STEP, SIZE, 0));
            check(folded.getNativePointer() == d1.getNativePointer() + 16 && folded.getByteOffset() == 0,
                who + ": an element's byteOffset is not folded into its nativePointer");
            check(plain.getNativePointer() == d2.getNativePointer() && plain.getByteOffset() == 0,
                who + ": an element that NPP left is changed");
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
            return min[i] == max[i] && min[i] >= 0;
        }

        String show(int i)
        {
            if (min[i] < 0) {
                return "n/a";
            }
            return min[i] == max[i] ? Long.toString(min[i]) : min[i] + "–" + max[i];
        }
    }

    static final int COUNT_WARMUP = 200;
    static final int COUNTED_CALLS = 500;

    static void count(Path out, int warmups, int calls) throws IOException
    {
        StringBuilder text = new StringBuilder();
        for (Case c : cases()) {
            for (int i = 0; i < warmups; i++) {
                c.counted.run(new StringBuilder());
            }
            long[] min = {Long.MAX_VALUE, Long.MAX_VALUE, Long.MAX_VALUE};
            long[] max = {Long.MIN_VALUE, Long.MIN_VALUE, Long.MIN_VALUE};
            String breakdown = null;
            for (int i = 0; i < calls; i++) {
                StringBuilder b = new StringBuilder();
                long[] v = c.counted.run(b);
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
        if (!missing.isEmpty()) {
            System.out.println(passed + " passed, " + failed + " failed");
            return false;
        }
        // The instruments first: an empty native makes no JNI call and no
        // allocation, and the stand-in's own allocation is seen.
        for (String s : SIGNATURES) {
            Counted empty = counts.get(s + ".empty");
            expect(empty.exact(0) && empty.min[0] == 0 && empty.exact(1) && empty.min[1] == 0,
                s + ".empty: 0 JNI calls, 0 heap allocations (" + empty.show(0) + ", " + empty.show(1) + ")");
        }
        Counted nppHeap = counts.get("malloc.npp");
        expect(nppHeap.min[1] >= 1, "the heap counter sees the stand-in's own allocation in nppiMalloc_8u_C1 ("
            + nppHeap.show(1) + ")");
        // Every path: the wrapper makes no more JNI calls than its floor, and
        // allocates nothing beyond NPP's own allocations.
        for (Route r : routes()) {
            Counted wrapper = counts.get(r.id);
            Counted floor = counts.get(r.floor());
            expect(floor.exact(0) && floor.min[0] == r.floorCalls,
                r.floor() + ": " + floor.show(0) + " JNI calls, " + r.floorCalls + " expected (" + floor.breakdown + ")");
            expect(wrapper.exact(0) && floor.exact(0) && wrapper.min[0] <= floor.min[0],
                r.id + ": " + wrapper.show(0) + " JNI calls, the floor " + floor.show(0) + " (" + wrapper.breakdown
                    + ")");
            long npp = r.signature.equals("malloc") ? nppHeap.min[1] : 0;
            expect(wrapper.exact(1) && wrapper.min[1] == npp && floor.exact(1) && floor.min[1] == npp,
                r.id + ": " + wrapper.show(1) + " heap allocations, the floor " + floor.show(1) + ", NPP's own " + npp);
        }
        Counted small = counts.get("add.array1k");
        Counted large = counts.get("add.array16m");
        expect(small.min[0] == large.min[0] && small.min[1] == large.min[1],
            "array-backed 16 MiB and 1 KiB: the same JNI calls and heap allocations, nothing copied");
        System.out.println(passed + " passed, " + failed + " failed");
        return failed == 0;
    }

    /**
     * The exact counts' rows of the report's table of targets: every floor
     * makes exactly its JNI calls and no wrapper makes more than its floor;
     * no call allocates beyond NPP's own allocations.
     */
    static String countTargets(Map<String, Counted> counts)
    {
        List<String> calls = new ArrayList<>();
        List<String> heap = new ArrayList<>();
        int equal = 0;
        int allocating = 0;  // the paths whose NPP function allocates
        long fewest = Long.MAX_VALUE;
        long most = 0;
        Counted nppHeap = counts.get("malloc.npp");
        for (Route r : routes()) {
            Counted wrapper = counts.get(r.id);
            Counted floor = counts.get(r.floor());
            if (wrapper == null || floor == null || nppHeap == null) {
                calls.add("`" + r.id + "` not counted");
                heap.add("`" + r.id + "` not counted");
                continue;
            }
            if (!(floor.exact(0) && floor.min[0] == r.floorCalls)) {
                calls.add(f("`%s`'s floor %s, not %d", r.id, floor.show(0), r.floorCalls));
            }
            if (!(wrapper.exact(0) && floor.exact(0) && wrapper.min[0] <= floor.min[0])) {
                calls.add(f("`%s` %s against %s", r.id, wrapper.show(0), floor.show(0)));
            } else if (wrapper.min[0] == floor.min[0]) {
                equal++;
            }
            fewest = Math.min(fewest, floor.min[0]);
            most = Math.max(most, floor.min[0]);
            long npp = r.signature.equals("malloc") ? nppHeap.min[1] : 0;
            allocating += npp > 0 ? 1 : 0;
            if (!(wrapper.exact(1) && wrapper.min[1] == npp)) {
                heap.add(f("`%s` %s", r.id, wrapper.show(1)));
            }
        }
        int paths = routes().size();
        StringBuilder s = new StringBuilder();
        s.append("| JNI calls: each floor exactly its own, each path no more than its floor's | ");
        s.append(calls.isEmpty() ? f("%s on all %d paths (%d to %d calls)", equal == paths ? "equal"
            : "no more", paths, fewest, most) : String.join("; ", calls));
        s.append(" | ").append(calls.isEmpty() ? "met" : "missed").append(" |\n");
        s.append("| heap allocations: none beyond NPP's own on any path (a pointer-array view of 3 and of 64 entries "
            + "included) | ");
        s.append(heap.isEmpty() ? f("0 on %d paths, NPP's own %d on the allocation's", paths - allocating,
            nppHeap.min[1]) : String.join("; ", heap));
        s.append(" | ").append(heap.isEmpty() ? "met" : "missed").append(" |\n");
        return s.toString();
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
                sink += c.timed.run(batch);
            }
        }
        err.println("warm-up done: " + warmups + " x " + batch + " calls per case");
        double[][] ns = new double[cases.size()][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < cases.size(); k++) {
                int i = (k + r) % cases.size();  // each round starts with another case
                Case c = cases.get(i);
                long t0 = System.nanoTime();
                sink += c.timed.run(batch);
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
        err.println("paths done: " + rounds + " rounds");
        RotationBench.Times rotation = RotationBench.time(quick);
        write(reportFile, "-rotation-0.tsv", rotation.text());
        rotationReport(reportFile, rotation, quick);
        String jvm = jvm();
        String jdk = jdk();
        StringBuilder r = new StringBuilder("On " + jvm + ". ");
        paths(r, byId, counts, rounds, batch, warmups, quick);
        write(reportFile, "-paths.md", r);
        write(reportFile, "-bound.md", boundRow(byId, jdk, quick));
        r = new StringBuilder("On " + jvm + ". ");
        cases(r, byId, what, counts);
        write(reportFile, "-cases.md", r);
    }

    static String jvm()
    {
        return f("%s %s, %d processors", System.getProperty("java.vm.name"), System.getProperty("java.version"),
            Runtime.getRuntime().availableProcessors());
    }

    /** The JDK's feature release. */
    static String jdk()
    {
        return System.getProperty("java.version").replaceFirst("^(1\\.)?([0-9]+).*$", "$2");
    }

    /** The rotation's part of the report and its row of the targets. */
    static void rotationReport(Path reportFile, RotationBench.Times rotation, boolean quick) throws IOException
    {
        StringBuilder r = new StringBuilder("On " + jvm() + ". ");
        RotationBench.report(r, rotation, quick);
        write(reportFile, "-rotation.md", r);
        write(reportFile, "-target.md", RotationBench.targetRow(rotation, jdk(), quick));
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

    static String ns(double[] t)
    {
        return f("%.1f", quantile(t, 0.5));
    }

    static String spread(double[] r)
    {
        return f("%.2f (%.2f–%.2f)", quantile(r, 0.5), quantile(r, 0.25), quantile(r, 0.75));
    }

    static void write(Path prefix, String suffix, CharSequence text) throws IOException
    {
        Path file = prefix.resolveSibling(prefix.getFileName() + suffix);
        Files.write(file, text.toString().getBytes(StandardCharsets.UTF_8));
    }

    /** The median over the rounds of a path's wrapper / floor ratio. */
    static double median(Map<String, double[]> ns, Route r)
    {
        return quantile(ratios(ns.get(r.id), ns.get(r.floor())), 0.5);
    }

    /**
     * The bound's line of the report's summary, for the JDK named: the
     * paths' lowest and highest ratio, and whether every one is within the
     * bound (a quick run's short rounds judge nothing).
     */
    static String boundRow(Map<String, double[]> ns, String jdk, boolean quick)
    {
        Route low = null;
        Route high = null;
        List<String> over = new ArrayList<>();
        for (Route r : routes()) {
            double m = median(ns, r);
            low = low == null || m < median(ns, low) ? r : low;
            high = high == null || m > median(ns, high) ? r : high;
            if (rounded(m) > BOUND) {
                over.add(f("`%s` (%.2f)", r.id, m));
            }
        }
        return f("| every path at most %.2f x its floor (JDK %s) | %.2f (`%s`) to %.2f (`%s`) | %s |%n", BOUND, jdk,
            median(ns, low), low.id, median(ns, high), high.id, quick ? NOT_JUDGED : over.isEmpty()
                ? "within the bound, all " + routes().size() : "over the bound: " + String.join(", ", over));
    }

    /** Every path against its floor. */
    static void paths(StringBuilder s, Map<String, double[]> ns, Map<String, Counted> counts, int rounds, int batch,
        int warmups, boolean quick)
    {
        s.append(f("Every path against its floor, %d rounds of %d calls per case after %d warm-up batches (ns per "
            + "call are medians over the rounds; a ratio is the median of the rounds' ratios, with the 25th and 75th "
            + "percentiles). Each path is held to the bound the design keeps, at most %.2f x its floor: a bound, "
            + "not a target, as one call path shared by every wrapper costs each path a few nanoseconds over a "
            + "native written for it alone (the target is the rotation's):%n%n", rounds, batch, warmups, BOUND));
        s.append(f("| path | NPP only, ns | floor, ns | wrapper, ns | wrapper / floor | bound, <= %.2f | JNI calls, "
            + "wrapper / floor | heap allocations, wrapper / floor |%n", BOUND));
        s.append("|---|---|---|---|---|---|---|---|\n");
        for (Route r : routes()) {
            double[] wrapper = ns.get(r.id);
            double[] floor = ns.get(r.floor());
            double[] ratio = ratios(wrapper, floor);
            double median = quantile(ratio, 0.5);
            Counted cw = counts.get(r.id);
            Counted cf = counts.get(r.floor());
            s.append("| ").append(r.path).append(" (`").append(r.id).append("`) | ");
            s.append(ns(ns.get(r.signature + ".npp"))).append(" | ");
            s.append(ns(floor)).append(" | ").append(ns(wrapper)).append(" | ").append(spread(ratio)).append(" | ");
            s.append(quick ? NOT_JUDGED : rounded(median) <= BOUND ? "within the bound" : "over the bound");
            s.append(" | ");
            s.append(cw == null ? "n/a" : cw.show(0)).append(" / ").append(cf == null ? "n/a" : cf.show(0));
            s.append(" | ").append(cw == null ? "n/a" : cw.show(1)).append(" / ").append(cf == null ? "n/a" : cf.show(1));
            s.append(" |\n");
        }
        s.append('\n');
    }

    /** The baselines, and every case with the JNI functions of one call. */
    static void cases(StringBuilder s, Map<String, double[]> ns, Map<String, String> what, Map<String, Counted> counts)
    {
        s.append("The baselines of each signature: an empty native, and the same calling the quiet stand-in's "
            + "NPP function once (NPP's own cost):\n\n");
        s.append("| signature | empty native, ns | NPP only, ns | NPP only / empty |\n");
        s.append("|---|---|---|---|\n");
        for (int i = 0; i < SIGNATURES.length; i++) {
            double[] empty = ns.get(SIGNATURES[i] + ".empty");
            double[] npp = ns.get(SIGNATURES[i] + ".npp");
            s.append("| ").append(SIGNATURE_NAMES[i]).append(" (`").append(SIGNATURES[i]).append(".empty`, `")
                .append(SIGNATURES[i]).append(".npp`) | ").append(ns(empty)).append(" | ").append(ns(npp))
                .append(" | ").append(spread(ratios(npp, empty))).append(" |\n");
        }
        s.append("\nEvery case, and the JNI calls of one call by function:\n\n");
        s.append("| case | what | ns per call, median (p25–p75) | JNI calls | heap allocations | JNI functions |\n");
        s.append("|---|---|---|---|---|---|\n");
        for (Map.Entry<String, double[]> e : ns.entrySet()) {
            double[] t = e.getValue();
            Counted c = counts.get(e.getKey());
            s.append("| `").append(e.getKey()).append("` | ").append(what.get(e.getKey())).append(" | ");
            s.append(f("%.1f (%.1f–%.1f)", quantile(t, 0.5), quantile(t, 0.25), quantile(t, 0.75))).append(" | ");
            s.append(c == null ? "n/a | n/a | n/a" : c.show(0) + " | " + c.show(1) + " | " + c.breakdown);
            s.append(" |\n");
        }
        s.append('\n');
    }
}
