// The baselines the wrappers are measured against, with the wrappers' own
// Java signatures:
//   empty    an empty static native: the JNI floor of the signature;
//   npp      the same, calling the NPP stand-in's function once and making
//            no JNI call: NPP's own cost;
//   floors   one per path the benchmark measures, written by hand for that
//            path alone: the fewest JNI calls that give Java exactly what
//            the library gives it for arguments of that path.
//
// A floor tests the object parameters for null with the wrapper's messages,
// prints the wrapper's trace line at level 5 with one printf, reads its
// path's arguments with the fewest JNI calls the object model leaves,
// refuses a byteOffset outside its memory and a short array with the
// wrapper's exceptions, calls NPP once with the addresses the wrapper
// passes, keeps buffers alive and arrays held as the wrapper does and writes
// back what the wrapper writes back: every value array and matrix it read,
// and every element of an array of pointers, whether NPP changed it or not.
// It keeps at most 12 local references in the native frame without asking
// for more (a checked JVM warns past 16) and asks once, with
// EnsureLocalCapacity, where it keeps more. At level 6 (the views' lines),
// and for an argument that is not of its path (another kind of pointer
// object, a null element), it hands the call to the wrapper before anything
// that Java or the log could observe: what is observed is then the
// wrapper's own.
#include "floors.h"

#include "messages.h"
#include "npp_types.h"
#include "stub_runtime.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// The NPP functions the baselines call, as the wrappers call them.
extern "C" {
NppStatus NPP_API nppiAdd_8u_C1RSfs(const Npp8u* pSrc1, int nSrc1Step, const Npp8u* pSrc2, int nSrc2Step, Npp8u* pDst,
    int nDstStep, NppiSize oSizeROI, int nScaleFactor);
NppStatus NPP_API nppiSet_8u_C4R(const Npp8u* aValues, Npp8u* pDst, int nDstStep, NppiSize oSizeROI);
NppStatus NPP_API nppiCopy_8u_C3P3R(const Npp8u* pSrc, int nSrcStep, Npp8u* const* aDst, int nDstStep,
    NppiSize oSizeROI);
NppStatus NPP_API nppiSum_8u_C1R(const Npp8u* pSrc, int nSrcStep, NppiSize oSizeROI, Npp8u* pDeviceBuffer,
    Npp64f* pSum);
NppStatus NPP_API nppiColorTwist32f_8u_C3R(const Npp8u* pSrc, int nSrcStep, Npp8u* pDst, int nDstStep,
    NppiSize oSizeROI, const Npp32f twist[3][4]);
Npp8u* NPP_API nppiMalloc_8u_C1(int nWidthPixels, int nHeightPixels, int* pStepBytes);
void NPP_API nppiFree(void* pData);
}

namespace bench {

namespace {

constexpr jint kFailure = 0x10000001;

jclass pointerClass;
jclass typedPointerClass;
jfieldID nativePointerField;
jfieldID byteOffsetField;
jfieldID pointersField;
jfieldID bufferField;
jfieldID widthField;
jfieldID heightField;
jmethodID hasArrayMethod;
jmethodID arrayMethod;
jmethodID typedPointerInit;
struct BufferClass {
    const char* name;
    std::uint64_t elementSize;
    jclass cls;
};
BufferClass bufferClasses[] = {
    {"java/nio/ByteBuffer", 1, nullptr}, {"java/nio/FloatBuffer", 4, nullptr}, {"java/nio/IntBuffer", 4, nullptr},
    {"java/nio/ShortBuffer", 2, nullptr}, {"java/nio/CharBuffer", 2, nullptr}, {"java/nio/DoubleBuffer", 8, nullptr},
    {"java/nio/LongBuffer", 8, nullptr},
};

const jvalue noArguments[1] = {};

// The floors' own copy of the log level, set beside the library's.
std::atomic<int> logLevel{1};
void* nppImage;  // the image of the last npp allocation, for npp free

inline int level()
{
    return logLevel.load(std::memory_order_relaxed);
}

void raise(JNIEnv* env, const char* className, const char* message)
{
    jclass c = env->FindClass(className);
    if (c != nullptr) {
        env->ThrowNew(c, message);
    }
    env->DeleteLocalRef(c);
}

jint refuse(JNIEnv* env, const char* className, const char* message)
{
    raise(env, className, message);
    return kFailure;
}

jint isNull(JNIEnv* env, const char* message)
{
    return refuse(env, RARARU_NULL_POINTER_EXCEPTION, message);
}

jint tooShort(JNIEnv* env)
{
    return refuse(env, RARARU_ARRAY_INDEX_EXCEPTION, RARARU_ARRAY_TOO_SHORT);
}

jint offsetOutside(JNIEnv* env, const char* parameter, const char* function)
{
    char message[200];
    std::snprintf(message, sizeof message, RARARU_REFUSED_PARAMETER("%s", RARARU_OFFSET_OUTSIDE, "%s"), parameter,
        function);
    return refuse(env, RARARU_ILLEGAL_ARGUMENT_EXCEPTION, message);
}

void traceAdd(jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d, jobject size, jint scale)
{
    std::printf(RARARU_TRACE(nppiAdd_8u_C1RSfs), static_cast<void*>(pSrc1), s1, static_cast<void*>(pSrc2), s2, static_cast<void*>(pDst), d,
        static_cast<void*>(size), scale);
}

inline NppiSize readSize(JNIEnv* env, jobject size)
{
    NppiSize roi;
    roi.width = env->GetIntField(size, widthField);
    roi.height = env->GetIntField(size, heightField);
    return roi;
}

template <class P>
inline P to(std::uint64_t address)
{
    return reinterpret_cast<P>(static_cast<std::uintptr_t>(address));
}

// A device (or host) address: a pelora/Pointer holding one (plus its
// byteOffset), or another NativePointerObject (its nativePointer). False:
// not of this path.
inline bool device(JNIEnv* env, jobject p, std::uint64_t* address)
{
    if (!env->IsInstanceOf(p, pointerClass)) {
        *address = static_cast<std::uint64_t>(env->GetLongField(p, nativePointerField));
        return true;
    }
    jlong nativePointer = env->GetLongField(p, nativePointerField);
    if (nativePointer == 0) {
        return false;
    }
    *address = static_cast<std::uint64_t>(nativePointer) + static_cast<std::uint64_t>(env->GetLongField(p, byteOffsetField));
    return true;
}

// A byteOffset into a buffer of count elements, where NPP fixes no extent:
// within the buffer's bytes. Every element is at least one byte, so the
// element size is asked for only when the count alone cannot tell.
bool offsetFits(JNIEnv* env, jlong offset, jlong count, jobject buffer)
{
    std::uint64_t n = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    if (offset >= 0 && static_cast<std::uint64_t>(offset) <= n) {
        return true;
    }
    if (offset < 0) {
        return false;
    }
    std::uint64_t size = 1;
    for (const BufferClass& c : bufferClasses) {
        if (env->IsInstanceOf(buffer, c.cls)) {
            size = c.elementSize;
            break;
        }
    }
    return static_cast<std::uint64_t>(offset) <= n * size;
}

// How a buffer argument fits its floor.
enum class Fit { On, Off, Raised, Outside };

// A pelora/Pointer whose nativePointer is 0 and which holds a buffer (and
// no array of pointers); the buffer's local reference, or null.
inline jobject bufferOf(JNIEnv* env, jobject p)
{
    if (!env->IsInstanceOf(p, pointerClass) || env->GetLongField(p, nativePointerField) != 0) {
        return nullptr;
    }
    jobject pointers = env->GetObjectField(p, pointersField);
    if (pointers != nullptr) {
        env->DeleteLocalRef(pointers);
        return nullptr;
    }
    return env->GetObjectField(p, bufferField);
}

// A direct buffer: its address plus the byteOffset. Its local reference
// keeps it alive until the native method returns.
inline Fit direct(JNIEnv* env, jobject p, jobject* buffer, std::uint64_t* address)
{
    jobject b = bufferOf(env, p);
    if (b == nullptr) {
        return Fit::Off;
    }
    void* memory = env->GetDirectBufferAddress(b);
    if (memory == nullptr) {
        env->DeleteLocalRef(b);
        return Fit::Off;
    }
    *buffer = b;
    jlong offset = env->GetLongField(p, byteOffsetField);
    if (offset != 0 && !offsetFits(env, offset, env->GetDirectBufferCapacity(b), b)) {
        return Fit::Outside;
    }
    *address = reinterpret_cast<std::uintptr_t>(memory) + static_cast<std::uint64_t>(offset);
    return Fit::On;
}

// An array-backed buffer: its array (held later) and the byteOffset.
inline Fit arrayBacked(JNIEnv* env, jobject p, jobject* buffer, jarray* array, jlong* offset)
{
    jobject b = bufferOf(env, p);
    if (b == nullptr) {
        return Fit::Off;
    }
    if (env->GetDirectBufferAddress(b) != nullptr) {
        env->DeleteLocalRef(b);
        return Fit::Off;
    }
    jboolean hasArray = env->CallBooleanMethodA(b, hasArrayMethod, noArguments);
    if (env->ExceptionCheck()) {
        return Fit::Raised;
    }
    if (!hasArray) {
        env->DeleteLocalRef(b);
        return Fit::Off;
    }
    auto a = static_cast<jarray>(env->CallObjectMethodA(b, arrayMethod, noArguments));
    if (env->ExceptionCheck()) {
        return Fit::Raised;
    }
    if (a == nullptr) {
        env->DeleteLocalRef(b);
        return Fit::Off;
    }
    *buffer = b;
    *array = a;
    *offset = env->GetLongField(p, byteOffsetField);
    if (*offset != 0 && !offsetFits(env, *offset, env->GetArrayLength(a), b)) {
        return Fit::Outside;
    }
    return Fit::On;
}

void dropLocals(JNIEnv* env, jobject* locals, int n)
{
    for (int i = 0; i < n; i++) {
        env->DeleteLocalRef(locals[i]);
    }
}

const char* const kAddParameters[] = {"pSrc1", "pSrc2", "pDst"};

#define ADD_ARGS pSrc1, s1, pSrc2, s2, pDst, d, size, scale
#define ADD_WRAPPER() handOver(env, cls, ADD_ARGS)

// The wrappers themselves, for what a floor leaves to them: out of the
// floors' way.
#define HAND_OVER __attribute__((cold, noinline))

HAND_OVER jint handOver(JNIEnv* env, jclass cls, jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d,
    jobject size, jint scale)
{
    return RARARU_WRAPPER(nppiAdd_8u_C1RSfs)(env, cls, ADD_ARGS);
}

HAND_OVER jint handOverSet(JNIEnv* env, jclass cls, jbyteArray aValues, jobject pDst, jint d, jobject size)
{
    return RARARU_WRAPPER(nppiSet_8u_C4R)(env, cls, aValues, pDst, d, size);
}

HAND_OVER jint handOverCopy(JNIEnv* env, jclass cls, jobject pSrc, jint s, jobjectArray aDst, jint d, jobject size)
{
    return RARARU_WRAPPER(nppiCopy_8u_C3P3R)(env, cls, pSrc, s, aDst, d, size);
}

HAND_OVER jint handOverSum(JNIEnv* env, jclass cls, jobject pSrc, jint s, jobject size, jobject pDeviceBuffer,
    jdoubleArray pSum)
{
    return RARARU_WRAPPER(nppiSum_8u_C1R)(env, cls, pSrc, s, size, pDeviceBuffer, pSum);
}

HAND_OVER jint handOverTwist(JNIEnv* env, jclass cls, jobject pSrc, jint s, jobject pDst, jint d, jobject size,
    jobjectArray twist)
{
    return RARARU_WRAPPER(nppiColorTwist32f_8u_C3R)(env, cls, pSrc, s, pDst, d, size, twist);
}

HAND_OVER jobject handOverMalloc(JNIEnv* env, jclass cls, jint width, jint height, jintArray pStepBytes)
{
    return RARARU_WRAPPER(nppiMalloc_8u_C1)(env, cls, width, height, pStepBytes);
}

HAND_OVER void handOverFree(JNIEnv* env, jclass cls, jobject pData)
{
    RARARU_WRAPPER(nppiFree)(env, cls, pData);
}

// The null tests of nppiAdd_8u_C1RSfs, in order; nonzero: the answer.
inline jint addNulls(JNIEnv* env, jobject pSrc1, jobject pSrc2, jobject pDst, jobject size)
{
    if (pSrc1 == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pSrc1", "nppiAdd_8u_C1RSfs"));
    }
    if (pSrc2 == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pSrc2", "nppiAdd_8u_C1RSfs"));
    }
    if (pDst == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pDst", "nppiAdd_8u_C1RSfs"));
    }
    if (size == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("oSizeROI", "nppiAdd_8u_C1RSfs"));
    }
    return 0;
}

} // namespace

} // namespace bench

using namespace bench;

#define FLOOR(ret, name) extern "C" JNIEXPORT ret JNICALL Java_pelora_tavic_bench_Floor_##name

// --- nppiAdd_8u_C1RSfs ------------------------------------------------------------------------

FLOOR(jint, emptyAdd)(JNIEnv*, jclass, jobject, jint, jobject, jint, jobject, jint, jobject, jint)
{
    return 0;
}

FLOOR(jint, nppAdd)(JNIEnv*, jclass, jobject, jint s1, jobject, jint s2, jobject, jint d, jobject, jint scale)
{
    return nppiAdd_8u_C1RSfs(nullptr, s1, nullptr, s2, nullptr, d, NppiSize{1, 1}, scale);
}

// Device pointers (and plain NativePointerObjects): per pointer IsInstanceOf,
// nativePointer, byteOffset; the size's two fields; nothing held, nothing
// written back. At level 5 this is the floor of the traced call as well.
FLOOR(jint, deviceAdd)(JNIEnv* env, jclass cls, jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d,
    jobject size, jint scale)
{
    if (jint refused = addNulls(env, pSrc1, pSrc2, pDst, size)) {
        return refused;
    }
    int lvl = level();
    std::uint64_t a1;
    std::uint64_t a2;
    std::uint64_t a3;
    if (lvl >= 6 || !device(env, pSrc1, &a1) || !device(env, pSrc2, &a2) || !device(env, pDst, &a3)) {
        return ADD_WRAPPER();
    }
    if (lvl >= 5) {
        traceAdd(ADD_ARGS);
    }
    return nppiAdd_8u_C1RSfs(to<const Npp8u*>(a1), s1, to<const Npp8u*>(a2), s2, to<Npp8u*>(a3), d,
        readSize(env, size), scale);
}

// Direct buffers: per pointer IsInstanceOf, nativePointer (0), pointers
// (null), buffer, its address, byteOffset (and, for a byteOffset other than
// 0, the capacity); the buffers' local references keep them alive until the
// native method returns.
FLOOR(jint, directAdd)(JNIEnv* env, jclass cls, jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d,
    jobject size, jint scale)
{
    if (jint refused = addNulls(env, pSrc1, pSrc2, pDst, size)) {
        return refused;
    }
    int lvl = level();
    if (lvl >= 6) {
        return ADD_WRAPPER();
    }
    jobject p[3] = {pSrc1, pSrc2, pDst};
    jobject buffers[3];
    std::uint64_t a[3];
    for (int i = 0; i < 3; i++) {
        Fit fit = direct(env, p[i], &buffers[i], &a[i]);
        if (fit == Fit::Off) {
            dropLocals(env, buffers, i);
            return ADD_WRAPPER();
        }
        if (fit == Fit::Outside) {
            if (lvl >= 5) {
                traceAdd(ADD_ARGS);
            }
            return offsetOutside(env, kAddParameters[i], "nppiAdd_8u_C1RSfs");
        }
    }
    if (lvl >= 5) {
        traceAdd(ADD_ARGS);
    }
    return nppiAdd_8u_C1RSfs(to<const Npp8u*>(a[0]), s1, to<const Npp8u*>(a[1]), s2, to<Npp8u*>(a[2]), d,
        readSize(env, size), scale);
}

// Array-backed buffers: per pointer IsInstanceOf, nativePointer (0),
// pointers (null), buffer, its direct address (none), hasArray() and
// array() each with its exception check, byteOffset (and, for one other
// than 0, the array's length); then the three arrays held, NPP, and the
// holds released in parameter order (what NPP wrote reaches the arrays).
FLOOR(jint, arrayAdd)(JNIEnv* env, jclass cls, jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d,
    jobject size, jint scale)
{
    if (jint refused = addNulls(env, pSrc1, pSrc2, pDst, size)) {
        return refused;
    }
    int lvl = level();
    if (lvl >= 6) {
        return ADD_WRAPPER();
    }
    jobject p[3] = {pSrc1, pSrc2, pDst};
    jobject locals[6];
    jarray arrays[3];
    jlong offsets[3];
    for (int i = 0; i < 3; i++) {
        Fit fit = arrayBacked(env, p[i], &locals[2 * i], &arrays[i], &offsets[i]);
        if (fit == Fit::Off) {
            dropLocals(env, locals, 2 * i);
            return ADD_WRAPPER();
        }
        if (fit != Fit::On) {
            if (lvl >= 5) {
                traceAdd(ADD_ARGS);
            }
            return fit == Fit::Raised ? kFailure : offsetOutside(env, kAddParameters[i], "nppiAdd_8u_C1RSfs");
        }
        locals[2 * i + 1] = arrays[i];
    }
    if (lvl >= 5) {
        traceAdd(ADD_ARGS);
    }
    NppiSize roi = readSize(env, size);
    void* held[3];
    for (int i = 0; i < 3; i++) {
        held[i] = env->GetPrimitiveArrayCritical(arrays[i], nullptr);
        if (held[i] == nullptr) {
            for (int j = 0; j < i; j++) {
                env->ReleasePrimitiveArrayCritical(arrays[j], held[j], 0);
            }
            if (!env->ExceptionCheck()) {
                raise(env, RARARU_OUT_OF_MEMORY_ERROR, RARARU_NO_HOLD);
            }
            return kFailure;
        }
    }
    jint status = nppiAdd_8u_C1RSfs(static_cast<const Npp8u*>(held[0]) + offsets[0], s1,
        static_cast<const Npp8u*>(held[1]) + offsets[1], s2, static_cast<Npp8u*>(held[2]) + offsets[2], d, roi,
        scale);
    for (int i = 0; i < 3; i++) {
        env->ReleasePrimitiveArrayCritical(arrays[i], held[i], 0);
    }
    return status;
}

// pSrc1 a pelora/Pointer to an array of device pointers, pSrc2 and pDst
// device pointers. The array: IsInstanceOf, nativePointer (0), pointers,
// its length; room for every local reference the call makes from here on
// (one EnsureLocalCapacity, where more are needed than the 12 a frame keeps
// without asking); per element the element, IsInstanceOf, nativePointer,
// byteOffset; the pointer's byteOffset within the native array. Up to 64
// entries on the stack, more on the heap. After NPP the write-back: the
// pointer's array read again (Java may have replaced it; null counts as
// empty) and its length; per element within both lengths the element read
// again and, for one that is there, nativePointer set to its entry,
// IsInstanceOf and, for a pelora/Pointer, byteOffset set to 0; an element
// that is gone where NPP left an address raises. Every reference stays
// until the native method returns: the elements, the array read again and
// its elements, an exception's class, within the room reserved. An array
// of more than 1024 elements, for which the wrapper works in local frames,
// is not of this path.
FLOOR(jint, viewAdd)(JNIEnv* env, jclass cls, jobject pSrc1, jint s1, jobject pSrc2, jint s2, jobject pDst, jint d,
    jobject size, jint scale)
{
    if (jint refused = addNulls(env, pSrc1, pSrc2, pDst, size)) {
        return refused;
    }
    int lvl = level();
    if (lvl >= 6 || !env->IsInstanceOf(pSrc1, pointerClass) || env->GetLongField(pSrc1, nativePointerField) != 0) {
        return ADD_WRAPPER();
    }
    auto elements = static_cast<jobjectArray>(env->GetObjectField(pSrc1, pointersField));
    if (elements == nullptr) {
        return ADD_WRAPPER();
    }
    jsize n = env->GetArrayLength(elements);
    constexpr jsize onStack = 64;
    constexpr jsize most = 1024;
    constexpr jint keptWithoutAsking = 12;
    if (n > most) {
        env->DeleteLocalRef(elements);
        return ADD_WRAPPER();
    }
    // the elements and their re-reads, the array read again, an exception's class
    jint room = 2 * n + 2;
    if (1 + room > keptWithoutAsking && env->EnsureLocalCapacity(room) < 0) {
        // refused: the wrapper's path, which needs no room
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
        }
        env->DeleteLocalRef(elements);
        return ADD_WRAPPER();
    }
    // the entries NPP reads, and the elements' references for a hand-over
    std::uint64_t stackEntries[onStack];
    jobject stackElements[onStack];
    std::uint64_t* entries = stackEntries;
    jobject* read = stackElements;
    struct Block {
        void* p = nullptr;
        ~Block() { ::operator delete(p); }
    } heap;
    if (n > onStack) {
        heap.p = ::operator new((sizeof(std::uint64_t) + sizeof(jobject)) * static_cast<std::size_t>(n), std::nothrow);
        if (heap.p == nullptr) {
            env->DeleteLocalRef(elements);
            return ADD_WRAPPER();
        }
        entries = static_cast<std::uint64_t*>(heap.p);
        read = reinterpret_cast<jobject*>(entries + n);
    }
    // Not of this path after all: the references made dropped, the call the wrapper's.
    auto offPath = [&](jsize made) {
        dropLocals(env, read, made);
        env->DeleteLocalRef(elements);
        return ADD_WRAPPER();
    };
    for (jsize i = 0; i < n; i++) {
        jobject element = env->GetObjectArrayElement(elements, i);
        if (element == nullptr) {
            return offPath(i);
        }
        read[i] = element;
        if (!env->IsInstanceOf(element, pointerClass)) {
            return offPath(i + 1);
        }
        jlong nativePointer = env->GetLongField(element, nativePointerField);
        if (nativePointer == 0) {
            return offPath(i + 1);
        }
        entries[i] = static_cast<std::uint64_t>(nativePointer)
            + static_cast<std::uint64_t>(env->GetLongField(element, byteOffsetField));
    }
    std::uint64_t a2;
    std::uint64_t a3;
    if (!device(env, pSrc2, &a2) || !device(env, pDst, &a3)) {
        return offPath(n);
    }
    if (lvl >= 5) {
        traceAdd(ADD_ARGS);
    }
    jlong offset = env->GetLongField(pSrc1, byteOffsetField);
    if (offset < 0 || static_cast<std::uint64_t>(offset) > sizeof(std::uint64_t) * static_cast<std::uint64_t>(n)) {
        return offsetOutside(env, "pSrc1", "nppiAdd_8u_C1RSfs");
    }
    jint status = nppiAdd_8u_C1RSfs(reinterpret_cast<const Npp8u*>(entries) + offset, s1, to<const Npp8u*>(a2), s2,
        to<Npp8u*>(a3), d, readSize(env, size), scale);
    auto now = static_cast<jobjectArray>(env->GetObjectField(pSrc1, pointersField));
    jsize m = now == nullptr ? 0 : env->GetArrayLength(now);
    if (m > n) {
        m = n;
    }
    for (jsize i = 0; i < m; i++) {
        jobject element = env->GetObjectArrayElement(now, i);
        if (element == nullptr) {
            if (entries[i] != 0) {
                return isNull(env, RARARU_POINTER_TO_NULL);
            }
            continue;
        }
        env->SetLongField(element, nativePointerField, static_cast<jlong>(entries[i]));
        if (env->IsInstanceOf(element, pointerClass)) {
            env->SetLongField(element, byteOffsetField, 0);
        }
    }
    return status;
}

// --- nppiSet_8u_C4R -------------------------------------------------------------------------

FLOOR(jint, emptySet)(JNIEnv*, jclass, jbyteArray, jobject, jint, jobject)
{
    return 0;
}

FLOOR(jint, nppSet)(JNIEnv*, jclass, jbyteArray, jobject, jint d, jobject)
{
    static const Npp8u values[4] = {};
    return nppiSet_8u_C4R(values, nullptr, d, NppiSize{1, 1});
}

// A value array and a device pointer: the array's length and one region
// read; after NPP the region written back, whatever NPP did with it.
FLOOR(jint, handSet)(JNIEnv* env, jclass cls, jbyteArray aValues, jobject pDst, jint d, jobject size)
{
    if (aValues == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("aValues", "nppiSet_8u_C4R"));
    }
    if (pDst == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pDst", "nppiSet_8u_C4R"));
    }
    if (size == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("oSizeROI", "nppiSet_8u_C4R"));
    }
    int lvl = level();
    if (lvl >= 6) {
        return handOverSet(env, cls, aValues, pDst, d, size);
    }
    auto trace = [&] {
        if (lvl >= 5) {
            std::printf(RARARU_TRACE(nppiSet_8u_C4R), static_cast<void*>(aValues), static_cast<void*>(pDst), d, static_cast<void*>(size));
        }
    };
    if (env->GetArrayLength(aValues) < 4) {
        trace();
        return tooShort(env);
    }
    Npp8u values[4];
    env->GetByteArrayRegion(aValues, 0, 4, reinterpret_cast<jbyte*>(values));
    std::uint64_t dst;
    if (!device(env, pDst, &dst)) {
        return handOverSet(env, cls, aValues, pDst, d, size);
    }
    trace();
    jint status = nppiSet_8u_C4R(values, to<Npp8u*>(dst), d, readSize(env, size));
    env->SetByteArrayRegion(aValues, 0, 4, reinterpret_cast<const jbyte*>(values));
    return status;
}

// --- nppiCopy_8u_C3P3R ----------------------------------------------------------------------

FLOOR(jint, emptyCopy)(JNIEnv*, jclass, jobject, jint, jobjectArray, jint, jobject)
{
    return 0;
}

FLOOR(jint, nppCopy)(JNIEnv*, jclass, jobject, jint s, jobjectArray, jint d, jobject)
{
    static Npp8u* const planes[3] = {};
    return nppiCopy_8u_C3P3R(nullptr, s, planes, d, NppiSize{1, 1});
}

// A device pointer and a plane array: the array's length; per plane the
// element (kept), nativePointer, IsInstanceOf and, for a pelora/Pointer,
// byteOffset.
FLOOR(jint, handCopy)(JNIEnv* env, jclass cls, jobject pSrc, jint s, jobjectArray aDst, jint d, jobject size)
{
    if (pSrc == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pSrc", "nppiCopy_8u_C3P3R"));
    }
    if (aDst == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("aDst", "nppiCopy_8u_C3P3R"));
    }
    if (size == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("oSizeROI", "nppiCopy_8u_C3P3R"));
    }
    int lvl = level();
    std::uint64_t src;
    if (lvl >= 6 || !device(env, pSrc, &src)) {
        return handOverCopy(env, cls, pSrc, s, aDst, d, size);
    }
    if (lvl >= 5) {
        std::printf(RARARU_TRACE(nppiCopy_8u_C3P3R), static_cast<void*>(pSrc), s, static_cast<void*>(aDst), d, static_cast<void*>(size));
    }
    if (env->GetArrayLength(aDst) < 3) {
        return tooShort(env);
    }
    Npp8u* planes[3];
    for (jsize i = 0; i < 3; i++) {
        jobject e = env->GetObjectArrayElement(aDst, i);
        if (e == nullptr) {
            return isNull(env, RARARU_NULL_ELEMENT);
        }
        auto address = static_cast<std::uint64_t>(env->GetLongField(e, nativePointerField));
        if (env->IsInstanceOf(e, pointerClass)) {
            address += static_cast<std::uint64_t>(env->GetLongField(e, byteOffsetField));
        }
        planes[i] = to<Npp8u*>(address);
    }
    return nppiCopy_8u_C3P3R(to<const Npp8u*>(src), s, planes, d, readSize(env, size));
}

// --- nppiSum_8u_C1R -------------------------------------------------------------------------

FLOOR(jint, emptySum)(JNIEnv*, jclass, jobject, jint, jobject, jobject, jdoubleArray)
{
    return 0;
}

FLOOR(jint, nppSum)(JNIEnv*, jclass, jobject, jint s, jobject, jobject, jdoubleArray)
{
    Npp64f sum = 0;
    return nppiSum_8u_C1R(nullptr, s, NppiSize{1, 1}, nullptr, &sum);
}

// Two device pointers and a result array: after NPP, the array's length
// and one region written.
FLOOR(jint, handSum)(JNIEnv* env, jclass cls, jobject pSrc, jint s, jobject size, jobject pDeviceBuffer,
    jdoubleArray pSum)
{
    if (pSrc == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pSrc", "nppiSum_8u_C1R"));
    }
    if (size == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("oSizeROI", "nppiSum_8u_C1R"));
    }
    if (pDeviceBuffer == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pDeviceBuffer", "nppiSum_8u_C1R"));
    }
    if (pSum == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pSum", "nppiSum_8u_C1R"));
    }
    int lvl = level();
    std::uint64_t src;
    std::uint64_t buffer;
    if (lvl >= 6 || !device(env, pSrc, &src) || !device(env, pDeviceBuffer, &buffer)) {
        return handOverSum(env, cls, pSrc, s, size, pDeviceBuffer, pSum);
    }
    if (lvl >= 5) {
        std::printf(RARARU_TRACE(nppiSum_8u_C1R), static_cast<void*>(pSrc), s, static_cast<void*>(size), static_cast<void*>(pDeviceBuffer),
            static_cast<void*>(pSum));
    }
    Npp64f sum = 0;
    jint status = nppiSum_8u_C1R(to<const Npp8u*>(src), s, readSize(env, size), to<Npp8u*>(buffer), &sum);
    if (env->GetArrayLength(pSum) < 1) {
        return tooShort(env);
    }
    env->SetDoubleArrayRegion(pSum, 0, 1, &sum);
    return status;
}

// --- nppiColorTwist32f_8u_C3R ---------------------------------------------------------------

FLOOR(jint, emptyTwist)(JNIEnv*, jclass, jobject, jint, jobject, jint, jobject, jobjectArray)
{
    return 0;
}

FLOOR(jint, nppTwist)(JNIEnv*, jclass, jobject, jint s, jobject, jint d, jobject, jobjectArray)
{
    static const Npp32f twist[3][4] = {};
    return nppiColorTwist32f_8u_C3R(nullptr, s, nullptr, d, NppiSize{1, 1}, twist);
}

// Two device pointers and a 3 x 4 matrix: the rows' count; per row the row,
// its length and one region read. After NPP the matrix is copied back row by
// row with the same checks: per row the row read again (Java may have
// replaced it), its length and one region written (the outer array's length
// cannot have changed).
FLOOR(jint, handTwist)(JNIEnv* env, jclass cls, jobject pSrc, jint s, jobject pDst, jint d, jobject size,
    jobjectArray twist)
{
    if (pSrc == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pSrc", "nppiColorTwist32f_8u_C3R"));
    }
    if (pDst == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("pDst", "nppiColorTwist32f_8u_C3R"));
    }
    if (size == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("oSizeROI", "nppiColorTwist32f_8u_C3R"));
    }
    if (twist == nullptr) {
        return isNull(env, RARARU_NULL_PARAMETER("twist", "nppiColorTwist32f_8u_C3R"));
    }
    int lvl = level();
    std::uint64_t src;
    std::uint64_t dst;
    if (lvl >= 6 || !device(env, pSrc, &src) || !device(env, pDst, &dst)) {
        return handOverTwist(env, cls, pSrc, s, pDst, d, size, twist);
    }
    if (lvl >= 5) {
        std::printf(RARARU_TRACE(nppiColorTwist32f_8u_C3R), static_cast<void*>(pSrc), s, static_cast<void*>(pDst), d, static_cast<void*>(size),
            static_cast<void*>(twist));
    }
    NppiSize roi = readSize(env, size);
    if (env->GetArrayLength(twist) < 3) {
        return tooShort(env);
    }
    Npp32f m[3][4];
    for (jsize i = 0; i < 3; i++) {
        auto row = static_cast<jfloatArray>(env->GetObjectArrayElement(twist, i));
        if (row == nullptr) {
            return isNull(env, RARARU_NULL_ROW);
        }
        if (env->GetArrayLength(row) < 4) {
            return tooShort(env);
        }
        env->GetFloatArrayRegion(row, 0, 4, m[i]);
    }
    jint status = nppiColorTwist32f_8u_C3R(to<const Npp8u*>(src), s, to<Npp8u*>(dst), d, roi, m);
    for (jsize i = 0; i < 3; i++) {
        auto row = static_cast<jfloatArray>(env->GetObjectArrayElement(twist, i));
        if (row == nullptr) {
            return isNull(env, RARARU_NULL_ROW);
        }
        if (env->GetArrayLength(row) < 4) {
            return tooShort(env);
        }
        env->SetFloatArrayRegion(row, 0, 4, m[i]);
    }
    return status;
}

// --- nppiMalloc_8u_C1 and nppiFree ----------------------------------------------------------

FLOOR(jobject, emptyMalloc)(JNIEnv*, jclass, jint, jint, jintArray)
{
    return nullptr;
}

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

// The pitch NPP answers stored by one region write (after the array's
// length), the new TypedPointer given its nativePointer (its byteOffset is 0
// from its constructor); an image that cannot reach Java is freed.
FLOOR(jobject, handMalloc)(JNIEnv* env, jclass cls, jint width, jint height, jintArray pStepBytes)
{
    if (pStepBytes == nullptr) {
        isNull(env, RARARU_NULL_PARAMETER("pStepBytes", "nppiMalloc_8u_C1"));
        return nullptr;
    }
    int lvl = level();
    if (lvl >= 6) {
        return handOverMalloc(env, cls, width, height, pStepBytes);
    }
    if (lvl >= 5) {
        std::printf(RARARU_TRACE(nppiMalloc_8u_C1), width, height, static_cast<void*>(pStepBytes));
    }
    int step = 0;
    Npp8u* image = nppiMalloc_8u_C1(width, height, &step);
    if (env->GetArrayLength(pStepBytes) < 1) {
        tooShort(env);
        if (image != nullptr) {
            nppiFree(image);
        }
        return nullptr;
    }
    env->SetIntArrayRegion(pStepBytes, 0, 1, &step);
    jobject object = env->NewObject(typedPointerClass, typedPointerInit);
    if (object == nullptr) {
        if (image != nullptr) {
            nppiFree(image);
        }
        return nullptr;
    }
    env->SetLongField(object, nativePointerField, static_cast<jlong>(reinterpret_cast<std::uintptr_t>(image)));
    return object;
}

// A device pointer: IsInstanceOf, nativePointer, byteOffset.
FLOOR(void, handFree)(JNIEnv* env, jclass cls, jobject pData)
{
    if (pData == nullptr) {
        isNull(env, RARARU_NULL_PARAMETER("pData", "nppiFree"));
        return;
    }
    int lvl = level();
    std::uint64_t address;
    if (lvl >= 6 || !device(env, pData, &address)) {
        handOverFree(env, cls, pData);
        return;
    }
    if (lvl >= 5) {
        std::printf(RARARU_TRACE(nppiFree), static_cast<void*>(pData));
    }
    nppiFree(to<void*>(address));
}

// --- settings -------------------------------------------------------------------------------

FLOOR(void, setQuiet)(JNIEnv*, jclass, jboolean quiet) { rararu_stub_set_quiet(quiet); }

FLOOR(void, setLogLevel)(JNIEnv*, jclass, jint level) { logLevel.store(level, std::memory_order_relaxed); }

// The next NPP call of the stand-in (when it is not quiet) runs the action
// on the calling thread, between the conversions and the completion.
namespace {
JavaVM* hookVm;
jobject hookAction;

void runHook(void*)
{
    JNIEnv* env = nullptr;
    if (hookVm == nullptr || hookVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return;
    }
    jclass c = env->GetObjectClass(hookAction);
    jmethodID run = env->GetMethodID(c, "run", "()V");
    env->DeleteLocalRef(c);
    if (run != nullptr) {
        env->CallVoidMethod(hookAction, run);
    }
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();  // printed and cleared: the NPP call goes on
    }
}
} // namespace

FLOOR(void, duringNextCall)(JNIEnv* env, jclass, jobject action)
{
    env->GetJavaVM(&hookVm);
    if (hookAction != nullptr) {
        env->DeleteGlobalRef(hookAction);
    }
    hookAction = env->NewGlobalRef(action);
    rararu_stub_during_next_call(&runHook, nullptr);
}

// What the C run time holds of standard output, written out (the library's
// lines and the compact binding's go through it, Java's do not).
FLOOR(void, flushOutput)(JNIEnv*, jclass) { std::fflush(stdout); }

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return -1;
    }
    jclass pointer = env->FindClass("pelora/Pointer");
    jclass npo = env->FindClass("pelora/NativePointerObject");
    jclass size = env->FindClass("pelora/tavic/NppiSize");
    jclass typed = env->FindClass("pelora/tavic/TypedPointer");
    jclass buffer = env->FindClass("java/nio/Buffer");
    if (pointer == nullptr || npo == nullptr || size == nullptr || typed == nullptr || buffer == nullptr) {
        return -1;
    }
    pointerClass = static_cast<jclass>(env->NewGlobalRef(pointer));
    typedPointerClass = static_cast<jclass>(env->NewGlobalRef(typed));
    nativePointerField = env->GetFieldID(npo, "nativePointer", "J");
    byteOffsetField = env->GetFieldID(pointer, "byteOffset", "J");
    pointersField = env->GetFieldID(pointer, "pointers", "[Lpelora/NativePointerObject;");
    bufferField = env->GetFieldID(pointer, "buffer", "Ljava/nio/Buffer;");
    widthField = env->GetFieldID(size, "width", "I");
    heightField = env->GetFieldID(size, "height", "I");
    hasArrayMethod = env->GetMethodID(buffer, "hasArray", "()Z");
    arrayMethod = env->GetMethodID(buffer, "array", "()Ljava/lang/Object;");
    typedPointerInit = env->GetMethodID(typed, "<init>", "()V");
    for (BufferClass& c : bufferClasses) {
        jclass local = env->FindClass(c.name);
        c.cls = local != nullptr ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
        if (c.cls == nullptr) {
            return -1;
        }
    }
    if (pointerClass == nullptr || typedPointerClass == nullptr || nativePointerField == nullptr
        || byteOffsetField == nullptr || pointersField == nullptr || bufferField == nullptr || widthField == nullptr
        || heightField == nullptr || hasArrayMethod == nullptr || arrayMethod == nullptr
        || typedPointerInit == nullptr) {
        return -1;
    }
    return JNI_VERSION_1_6;
}
