package pelora.tavic.bench;

import pelora.NativePointerObject;
import pelora.tavic.NppiSize;
import pelora.tavic.TypedPointer;

/**
 * One call of a wrapper or of a baseline, made with a counting JNI
 * environment: {@link #last} then tells how many JNI calls and (when the
 * heap counter is preloaded) heap allocations that one call made.
 */
final class Count
{
    // What a counted call calls: the wrapper, its empty native, its NPP-only
    // native, or its floor (nppiAdd_8u_C1RSfs has one floor per path).
    static final int WRAPPER = 0;
    static final int EMPTY = 1;
    static final int NPP = 2;
    static final int FLOOR = 3;
    static final int FLOOR_DIRECT = 4;
    static final int FLOOR_ARRAY = 5;
    static final int FLOOR_VIEW = 6;

    static
    {
        Floor.setQuiet(true);  // loads the bench library
    }

    private Count()
    {
    }

    static native int add(int target, NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2,
        int nSrc2Step, NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int set(int target, byte[] aValues, NativePointerObject pDst, int nDstStep, NppiSize oSizeROI);

    static native int copy(int target, NativePointerObject pSrc, int nSrcStep, NativePointerObject[] aDst,
        int nDstStep, NppiSize oSizeROI);

    static native int sum(int target, NativePointerObject pSrc, int nSrcStep, NppiSize oSizeROI,
        NativePointerObject pDeviceBuffer, double[] pSum);

    static native int twist(int target, NativePointerObject pSrc, int nSrcStep, NativePointerObject pDst,
        int nDstStep, NppiSize oSizeROI, float[][] twist);

    static native TypedPointer malloc(int target, int nWidthPixels, int nHeightPixels, int[] pStepBytes);

    static native void free(int target, NativePointerObject pData);

    /** JNI calls, heap allocations and heap releases of the last counted call (heap: -1 when not counted). */
    static native long[] last();

    /** The JNI functions of the last counted call, each with its count. */
    static native String breakdown();
}
