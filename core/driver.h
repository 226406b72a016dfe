// What a wrapper is, as data, and the path every wrapper call runs.
//
// A generated export packs its Java arguments into an array of jvalue and
// hands them, with its Wrapper, to the call of its shape: the sequence of
// its parameters' kinds. The Wrapper names the NPP function, describes each
// parameter (name, element type, counts, what NPP uses behind a pointer)
// and its trace line's format; beside it the export hands over its NPP
// call, which takes the converted arguments in NPP's types. The call
// of a shape is compiled once for every wrapper of that shape, its phases in
// order:
//
//   check     each object parameter tested for null, in parameter order
//   trace     one line at level 5
//   convert   each parameter by its kind, in order: views made, values read
//   hold      the critical holds of array-backed buffers, after every other
//             JNI call of the conversion
//   call      NPP, once
//   unhold    the holds ended, before any other JNI call
//   complete  each parameter in order: views released, arrays and complex
//             objects written back, results stored; after a failed step
//             only releases
//
// Every write-back reads the Java side as it is when it is written (a
// matrix row, an element of an object array, a pointer array's pointers),
// so that what another thread changed while NPP ran is where the write-back
// goes; every log line reads the level as it is written.
#pragma once

#include "cache.h"
#include "log.h"
#include "npp_types.h"
#include "pointer_data.h"
#include "transfer.h"

#include <jni.h>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The call of a shape is neither inlined nor cloned: a clone would be a
// private copy in every generated file, where the linker keeps one instance
// of the template for the whole library.
#if defined(__GNUC__)
#define RARARU_NOINLINE __attribute__((noinline, noclone))
#define RARARU_INLINE inline __attribute__((always_inline))
#else
#define RARARU_NOINLINE
#define RARARU_INLINE inline
#endif

namespace rararu {

constexpr jint BRIDGE_INTERNAL_ERROR = 0x10000001;

// The parameter kinds. The seven scalar kinds (steps, ints, enumerations,
// bytes, shorts, floats, doubles) reach NPP from their jvalue as they are,
// so the call sees them as one.
enum class Kind : std::uint8_t {
    Scalar,
    Pointer,    // a pelora pointer object, through its view
    Size,       // NppiSize by value
    Point,      // NppiPoint by value
    Rect,       // NppiRect by value
    Complex,    // one complex constant by value, set back afterwards
    Values,     // n elements of a primitive array, copied in and back
    Complexes,  // n complex objects, read in and set back
    Pointers,   // n pointer objects' addresses, nothing written back
    Matrix,     // rows x cols of a 2-D array, copied in and back
    Result,     // one host result stored into element 0
};

struct Param {
    const char* name;
    Element element;
    // Values, Complexes, Pointers: the count n in cols; Matrix: rows x cols.
    std::uint8_t rows;
    std::uint8_t cols;
    // Pointer: what NPP reads or writes from the address on, usesCount
    // elements of elementBytes each, or as many as the int parameter at
    // usesParam says (-1: a fixed count; no elements at all: nothing fixed).
    std::int8_t usesParam;
    // Pointer to pointers: the size of an entry.
    std::uint8_t entrySize;
    std::uint32_t usesCount;
    std::uint32_t elementBytes;
};

// One converted argument, as NPP takes it: an address (of a view, or of
// the call's own storage for the array kinds) or a structure by value.
union Native {
    void* p;
    NppiSize size;
    NppiPoint point;
    NppiRect rect;
    Npp16sc c16s;
    Npp32sc c32s;
    Npp32fc c32f;
};

// The trace line: its format, given the Java arguments.
using TraceLine = void (*)(const char* format, const jvalue* java);
// The NPP call: what NPP answered (its status, or an allocated address).
using NppCall = std::int64_t (*)(const jvalue* java, const Native* native);

struct Wrapper {
    const char* function;
    const Param* params;
    const char* traceFormat;
    TraceLine trace;
};

// The most parameters a wrapper has, and the bytes of native storage its
// array kinds take in all. tools/gen.py reads both from here and refuses a
// table whose wrapper needs more.
constexpr int maxParameters = 24;
constexpr std::size_t maxArrayBytes = 512;

// The trace line's arguments as the Java method received them: a reference
// as its handle, bytes and shorts widened with their sign, floats to double.
inline void* traced(jobject o) { return static_cast<void*>(o); }
inline int traced(jint v) { return v; }
inline int traced(jbyte v) { return v; }
inline int traced(jshort v) { return v; }
inline double traced(jfloat v) { return v; }
inline double traced(jdouble v) { return v; }

// What one call keeps beside its arguments: the views of its pointers and
// the native storage of its array kinds.
struct Frame {
    CallState state;
    Native native[maxParameters];
    alignas(PointerView) unsigned char views[maxParameters][sizeof(PointerView)];
    alignas(16) unsigned char storage[maxArrayBytes];
    std::size_t storageUsed = 0;

    PointerView& view(std::size_t k) { return *std::launder(reinterpret_cast<PointerView*>(views[k])); }
    void* take(std::size_t bytes)
    {
        void* p = storage + storageUsed;
        storageUsed += (bytes + 7) & ~std::size_t{7};
        return p;
    }
};

// The steps that are the same for every shape, out of line.
void raiseNullParameter(JNIEnv* env, const Wrapper& w, const Param& p);
bool convertPointer(JNIEnv* env, Frame& f, const Wrapper& w, const Param& p, const jvalue* java, std::size_t k,
    bool views);
bool convertObject(JNIEnv* env, Frame& f, Kind kind, const Param& p, jobject object, std::size_t k);
bool completeObject(JNIEnv* env, Frame& f, Kind kind, const Param& p, jobject object, std::size_t k);
bool holdPointers(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count);
void unholdPointers(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count);
void abandonPointers(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count);

// The conversion of one parameter; false leaves an exception pending and
// the parameter holding nothing. Below level 6 (views: the views' lines are
// due), a pointer holding a native address (or any other
// NativePointerObject) is read here, with the factory's reads in its order;
// the value objects too.
template <Kind K>
RARARU_INLINE bool convert(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k, bool views)
{
    jobject object = java[k].l;
    Native& native = f.native[k];
    if constexpr (K == Kind::Scalar) {
        return true;
    } else if constexpr (K == Kind::Pointer) {
        if (!views) {
            if (!env->IsInstanceOf(object, Pointer_class)) {
                new (f.views[k]) PointerView(PointerView::Kind::ObjectAddress);
                native.p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                    env->GetLongField(object, NativePointerObject_nativePointer)));
                return true;
            }
            jlong nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
            if (nativePointer != 0) {
                new (f.views[k]) PointerView(PointerView::Kind::Address);
                native.p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                    addOffset(static_cast<std::uint64_t>(nativePointer), env->GetLongField(object, Pointer_byteOffset))));
                return true;
            }
        }
        return convertPointer(env, f, w, w.params[k], java, k, views);
    } else if constexpr (K == Kind::Size) {
        native.size.width = env->GetIntField(object, NppiSize_width);
        native.size.height = env->GetIntField(object, NppiSize_height);
        return true;
    } else if constexpr (K == Kind::Point) {
        native.point.x = env->GetIntField(object, NppiPoint_x);
        native.point.y = env->GetIntField(object, NppiPoint_y);
        return true;
    } else if constexpr (K == Kind::Rect) {
        native.rect.x = env->GetIntField(object, NppiRect_x);
        native.rect.y = env->GetIntField(object, NppiRect_y);
        native.rect.width = env->GetIntField(object, NppiRect_width);
        native.rect.height = env->GetIntField(object, NppiRect_height);
        return true;
    } else if constexpr (K == Kind::Values) {
        const Param& p = w.params[k];
        auto array = static_cast<jarray>(object);
        if (env->GetArrayLength(array) < p.cols) {
            raiseArrayTooShort(env);
            return false;
        }
        native.p = f.take(elementBytes(p.element) * p.cols);
        getRegion(env, p.element, array, p.cols, native.p);
        return true;
    } else if constexpr (K == Kind::Result) {
        native.p = f.take(8);
        *static_cast<std::uint64_t*>(native.p) = 0;
        return true;
    } else {
        return convertObject(env, f, K, w.params[k], object, k);
    }
}

// The completion of one parameter; ok: every earlier step succeeded (no
// exception is pending), so that write-backs are made. Answers this step's
// success.
template <Kind K>
RARARU_INLINE bool complete(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k, bool ok)
{
    if constexpr (K == Kind::Pointer) {
        // a view of an address (the kinds before Direct) has only its
        // release line to log
        PointerView& v = f.view(k);
        if (v.kind() <= PointerView::Kind::ObjectAddress) {
            logMessage(6, PointerView::releaseLine(v.kind()));
            return true;
        }
        return v.release(env, f.state, ok);
    } else if constexpr (K == Kind::Values) {
        if (ok) {
            const Param& p = w.params[k];
            setRegion(env, p.element, static_cast<jarray>(java[k].l), p.cols, f.native[k].p);
        }
        return true;
    } else if constexpr (K == Kind::Complex || K == Kind::Complexes || K == Kind::Matrix || K == Kind::Result) {
        return !ok || completeObject(env, f, K, w.params[k], java[k].l, k);
    } else {
        return true;
    }
}

// What a wrapper answers: NPP's status, unless a step failed.
struct StatusResult {
    using Answer = jint;
    static Answer failure() { return BRIDGE_INTERNAL_ERROR; }
    Answer finish(JNIEnv*, std::int64_t status, bool ok) const
    {
        return ok ? static_cast<jint>(status) : BRIDGE_INTERNAL_ERROR;
    }
};

// An allocation answers a new TypedPointer holding the address, or null; an
// image that cannot be handed to Java is given back to NPP.
struct TypedPointerResult {
    using Answer = jobject;
    void (NPP_API* release)(void*);
    static Answer failure() { return nullptr; }
    Answer finish(JNIEnv* env, std::int64_t address, bool ok) const
    {
        jobject object = ok ? newTypedPointer(env, static_cast<std::uint64_t>(address)) : nullptr;
        if (object == nullptr && address != 0) {
            release(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
        }
        return object;
    }
};

// nppiFree answers nothing.
struct NoResult {
    using Answer = void;
    static void failure() {}
    void finish(JNIEnv*, std::int64_t, bool) const {}
};

template <class Result, Kind... K, std::size_t... I>
RARARU_INLINE typename Result::Answer callIndexed(JNIEnv* env, Result result, const Wrapper& w, NppCall npp,
    const jvalue* java, std::index_sequence<I...>)
{
    static constexpr Kind kinds[] = {K..., Kind::Scalar};
    constexpr std::size_t count = sizeof...(K);
    constexpr bool pointers = ((K == Kind::Pointer) || ...);
    // check
    if (!(((K == Kind::Scalar || java[I].l != nullptr) || (raiseNullParameter(env, w, w.params[I]), false)) && ...)) {
        return Result::failure();
    }
    // trace (the level read here also tells whether the views' lines are
    // due; each line tests it again as it is written)
    int level = currentLogLevel();
    if (level >= 5) {
        w.trace(w.traceFormat, java);
    }
    // convert; a failure releases the views made before it
    Frame f;
    std::size_t converted = 0;
    const bool views = level >= 6;
    if (!((convert<K>(env, f, w, java, I, views) && (++converted, true)) && ...)) {
        if constexpr (pointers) {
            abandonPointers(env, f, kinds, converted);
        }
        return Result::failure();
    }
    // hold; a refusal ends the holds taken and releases every view
    if constexpr (pointers) {
        if (f.state.holds && !holdPointers(env, f, kinds, count)) {
            reportRefusedHold(env);
            abandonPointers(env, f, kinds, count);
            return Result::failure();
        }
    }
    // call
    std::int64_t answer = npp(java, f.native);
    // unhold
    if constexpr (pointers) {
        if (f.state.holds) {
            unholdPointers(env, f, kinds, count);
        }
    }
    // complete
    bool ok = true;
    ((ok = complete<K>(env, f, w, java, I, ok) && ok), ...);
    return result.finish(env, answer, ok);
}

// The call of one shape. The export hands its NPP call over beside its
// Wrapper, which the call reads only where a step needs the parameters'
// descriptions (a value array's count, a pointer that is not a device
// address, a failure) or the trace.
template <class Result, Kind... K>
RARARU_NOINLINE typename Result::Answer call(JNIEnv* env, Result result, const Wrapper& w, NppCall npp,
    const jvalue* java)
{
    return callIndexed<Result, K...>(env, result, w, npp, java,
        std::index_sequence_for<std::integral_constant<Kind, K>...>{});
}

} // namespace rararu
