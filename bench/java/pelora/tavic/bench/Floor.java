package pelora.tavic.bench;

import pelora.NativePointerObject;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;

/**
 * The baselines, with the Java signatures of the wrappers they stand beside:
 * empty natives (the JNI floor of the signature), natives that only call the
 * NPP stand-in (NPP's own cost), and for every measured path a floor written
 * by hand for it (bench/native/floors.cpp).
 */
final class Floor
{
    static
    {
        // the product library first, so that its own load runs (asking for its
        // name does not load it)
        System.loadLibrary(Rararu.libraryName());
        System.loadLibrary("RararuBench");
    }

    private Floor()
    {
    }

    // nppiAdd_8u_C1RSfs
    static native int emptyAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int nppAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int deviceAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int directAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int arrayAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int viewAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    // nppiSet_8u_C4R
    static native int emptySet(byte[] aValues, NativePointerObject pDst, int nDstStep, NppiSize oSizeROI);

    static native int nppSet(byte[] aValues, NativePointerObject pDst, int nDstStep, NppiSize oSizeROI);

    static native int handSet(byte[] aValues, NativePointerObject pDst, int nDstStep, NppiSize oSizeROI);

    // nppiCopy_8u_C3P3R
    static native int emptyCopy(NativePointerObject pSrc, int nSrcStep, NativePointerObject[] aDst, int nDstStep,
        NppiSize oSizeROI);

    static native int nppCopy(NativePointerObject pSrc, int nSrcStep, NativePointerObject[] aDst, int nDstStep,
        NppiSize oSizeROI);

    static native int handCopy(NativePointerObject pSrc, int nSrcStep, NativePointerObject[] aDst, int nDstStep,
        NppiSize oSizeROI);

    // nppiSum_8u_C1R
    static native int emptySum(NativePointerObject pSrc, int nSrcStep, NppiSize oSizeROI,
        NativePointerObject pDeviceBuffer, double[] pSum);

    static native int nppSum(NativePointerObject pSrc, int nSrcStep, NppiSize oSizeROI,
        NativePointerObject pDeviceBuffer, double[] pSum);

    static native int handSum(NativePointerObject pSrc, int nSrcStep, NppiSize oSizeROI,
        NativePointerObject pDeviceBuffer, double[] pSum);

    // nppiColorTwist32f_8u_C3R
    static native int emptyTwist(NativePointerObject pSrc, int nSrcStep, NativePointerObject pDst, int nDstStep,
        NppiSize oSizeROI, float[][] twist);

    static native int nppTwist(NativePointerObject pSrc, int nSrcStep, NativePointerObject pDst, int nDstStep,
        NppiSize oSizeROI, float[][] twist);

    static native int handTwist(NativePointerObject pSrc, int nSrcStep, NativePointerObject pDst, int nDstStep,
        NppiSize oSizeROI, float[][] twist);

    // nppiMalloc_8u_C1 and nppiFree
    static native TypedPointer emptyMalloc(int nWidthPixels, int nHeightPixels, int[] pStepBytes);

    static native void emptyFree(NativePointerObject pData);

    static native TypedPointer nppMalloc(int nWidthPixels, int nHeightPixels, int[] pStepBytes);

    static native void nppFree(NativePointerObject pData);

    static native TypedPointer handMalloc(int nWidthPixels, int nHeightPixels, int[] pStepBytes);

    static native void handFree(NativePointerObject pData);

    /** The stand-in's quiet mode: every NPP function records nothing and answers at once. */
    static native void setQuiet(boolean quiet);

    /** The floors' log level, set beside the library's: 5 prints their trace lines. */
    static native void setLogLevel(int level);

    /**
     * The stand-in's next NPP call runs the action while it has the arguments (only when the
     * stand-in is not quiet); what the action throws is printed and cleared.
     */
    static native void duringNextCall(Runnable action);

    /** Writes out what the C run time holds of standard output. */
    static native void flushOutput();
}
