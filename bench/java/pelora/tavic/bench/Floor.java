package pelora.tavic.bench;

import pelora.NativePointerObject;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;

/**
 * The baselines, with the Java signatures of the wrappers they stand beside:
 * empty natives (the JNI floor), natives that only call the NPP stand-in
 * (NPP's own cost) and the hand-written floor of the object model for
 * nppiAdd_8u_C1RSfs.
 */
final class Floor
{
    static
    {
        Rararu.libraryName();  // the product library first, so that its own load runs
        System.loadLibrary("RararuBench");
    }

    private Floor()
    {
    }

    static native int emptyAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int nppAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int handAdd(NativePointerObject pSrc1, int nSrc1Step, NativePointerObject pSrc2, int nSrc2Step,
        NativePointerObject pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor);

    static native int emptySet(byte[] aValues, NativePointerObject pDst, int nDstStep, NppiSize oSizeROI);

    static native int emptyCopy(NativePointerObject pSrc, int nSrcStep, NativePointerObject[] aDst, int nDstStep,
        NppiSize oSizeROI);

    static native TypedPointer emptyMalloc(int nWidthPixels, int nHeightPixels, int[] pStepBytes);

    static native void emptyFree(NativePointerObject pData);

    static native TypedPointer nppMalloc(int nWidthPixels, int nHeightPixels, int[] pStepBytes);

    static native void nppFree(NativePointerObject pData);

    /** The stand-in's quiet mode: every NPP function records nothing and answers at once. */
    static native void setQuiet(boolean quiet);
}
