// The baselines the wrappers are measured against, with the wrappers' own
// Java signatures:
//   empty    an empty static native: the JNI floor of the signature;
//   npp      the same, calling the NPP stand-in as the wrapper does, with no
//            JNI call: NPP's own cost;
//   hand     the JNI reads that the object model needs for the call and the
//            NPP call, written by hand: the floor of the object model.
#include "floors.h"

#include "npp_types.h"
#include "stub_runtime.h"

#include <cstdint>

// The NPP functions the baselines call, as the wrappers call them.
extern "C" {
NppStatus NPP_API nppiAdd_8u_C1RSfs(const Npp8u* pSrc1, int nSrc1Step, const Npp8u* pSrc2, int nSrc2Step, Npp8u* pDst,
    int nDstStep, NppiSize oSizeROI, int nScaleFactor);
Npp8u* NPP_API nppiMalloc_8u_C1(int nWidthPixels, int nHeightPixels, int* pStepBytes);
void NPP_API nppiFree(void* pData);
}

namespace bench {

namespace {

jclass pointerClass;
jfieldID nativePointerField;
jfieldID byteOffsetField;
jfieldID widthField;
jfieldID heightField;
void* nppImage;  // the image of the last npp allocation, for npp free

// A device pointer as the object model defines it: nativePointer, plus
// byteOffset for a pelora/Pointer.
template <class P>
P handAddress(JNIEnv* env, jobject object)
{
    jboolean isPointer = env->IsInstanceOf(object, pointerClass);
    jlong address = env->GetLongField(object, nativePointerField);
    if (isPointer) {
        address += env->GetLongField(object, byteOffsetField);
    }
    return reinterpret_cast<P>(static_cast<std::uintptr_t>(address));
}

} // namespace

} // namespace bench

using namespace bench;

#define FLOOR(ret, name) extern "C" JNIEXPORT ret JNICALL Java_pelora_tavic_bench_Floor_##name

FLOOR(jint, emptyAdd)(JNIEnv*, jclass, jobject, jint, jobject, jint, jobject, jint, jobject, jint)
{
    return 0;
}

FLOOR(jint, nppAdd)(JNIEnv*, jclass, jobject, jint s1, jobject, jint s2, jobject, jint d, jobject, jint scale)
{
    return nppiAdd_8u_C1RSfs(nullptr, s1, nullptr, s2, nullptr, d, NppiSize{1, 1}, scale);
}

FLOOR(jint, handAdd)(JNIEnv* env, jclass, jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d,
    jobject size, jint scale)
{
    const Npp8u* src1 = handAddress<const Npp8u*>(env, pSrc1);
    const Npp8u* src2 = handAddress<const Npp8u*>(env, pSrc2);
    Npp8u* dst = handAddress<Npp8u*>(env, pDst);
    NppiSize roi;
    roi.width = env->GetIntField(size, widthField);
    roi.height = env->GetIntField(size, heightField);
    return nppiAdd_8u_C1RSfs(src1, s1, src2, s2, dst, d, roi, scale);
}

FLOOR(jint, emptySet)(JNIEnv*, jclass, jbyteArray, jobject, jint, jobject) { return 0; }
FLOOR(jint, emptyCopy)(JNIEnv*, jclass, jobject, jint, jobjectArray, jint, jobject) { return 0; }
FLOOR(jobject, emptyMalloc)(JNIEnv*, jclass, jint, jint, jintArray) { return nullptr; }
FLOOR(void, emptyFree)(JNIEnv*, jclass, jobject) {}

FLOOR(jobject, nppMalloc)(JNIEnv*, jclass, jint width, jint height, jintArray)
{
    int step = 0;
    nppImage = nppiMalloc_8u_C1(width, height, &step);
    return nullptr;
}

FLOOR(void, nppFree)(JNIEnv*, jclass, jobject)
{
    nppiFree(nppImage);
    nppImage = nullptr;
}

FLOOR(void, setQuiet)(JNIEnv*, jclass, jboolean quiet) { rararu_stub_set_quiet(quiet); }

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return -1;
    }
    jclass pointer = env->FindClass("pelora/Pointer");
    jclass npo = env->FindClass("pelora/NativePointerObject");
    jclass size = env->FindClass("pelora/tavic/NppiSize");
    if (pointer == nullptr || npo == nullptr || size == nullptr) {
        return -1;
    }
    pointerClass = static_cast<jclass>(env->NewGlobalRef(pointer));
    nativePointerField = env->GetFieldID(npo, "nativePointer", "J");
    byteOffsetField = env->GetFieldID(pointer, "byteOffset", "J");
    widthField = env->GetFieldID(size, "width", "I");
    heightField = env->GetFieldID(size, "height", "I");
    if (pointerClass == nullptr || nativePointerField == nullptr || byteOffsetField == nullptr || widthField == nullptr
        || heightField == nullptr) {
        return -1;
    }
    return JNI_VERSION_1_6;
}
