// What a wrapper is, as data, and the path every wrapper call runs.
//
// A generated export packs its Java arguments into an array of jvalue and
// hands them, with its Wrapper, to the call of its kind sequence: the
// sequence of its parameters' kinds. The Wrapper names the NPP function,
// describes each parameter (name, element type, counts, what NPP uses behind
// a pointer) and its trace line's format; beside it the export hands over its
// NPP call, which takes the converted arguments in NPP's types. The call of a
// kind sequence is compiled once for every wrapper of that kind sequence, its
// phases in order:
//
//   check     each object parameter tested for null, in parameter order
//   trace     one line at level 5
//   convert   each parameter by its kind's caster, in order: views made,
//             values read
//   hold      the critical holds of array-backed buffers, after every other
//             JNI call of the conversion
//   call      NPP, once
//   unhold    the holds ended, before any other JNI call
//   complete  each parameter in order: views released, arrays and complex
//             objects written back, results stored; after a failed step
//             only releases
//
// Every write-back reads the Java side as it is when it is written (a
// matrix row, an element of an object array, an array of pointers' pointers),
// so that what another thread changed while NPP ran is where the write-back
// goes; every log line reads the level as it is written.
//
// The phases are the same for every kind; what a parameter does in them is
// its kind's caster's, Caster<K>: one explicit specialization per kind
// (below, in the order of the kinds), and no other code of the call
// decides by kind. A caster has
//
//   nullTested      whether the check tests the parameter for null
//   convert         its conversion
//   complete        its completion
//   holds           whether it takes part in the hold phases, and then
//     hold, unhold  its critical holds, taken and ended
//     abandon       its release after a later step failed (the conversion
//                   of a later parameter, a refused hold)
//
// convert and complete are inline: they are compiled into the call of
// every kind sequence that has the kind, so that what the typical call does
// (a device pointer, a scalar, a size, a value array) stays in it. What is
// longer or rare (a pointer that is not a device address, or any at level
// 6; object arrays, matrices, results) is in further members of the
// caster, defined out of line in the kind's section of driver.cpp, as are
// hold, unhold and abandon: the hold phases and the releases after a
// failure run out of line over the kind sequence as an array, which reaches
// each parameter's caster through one switch naming every kind. Caster is
// declared and never defined, and that switch has no default: a kind
// without its caster, or without its case, does not compile. The pointer
// kind's views are pointer_view.h's.
#pragma once

#include "cache.h"
#include "log.h"
#include "npp_types.h"
#include "pointer_view.h"
#include "transfer.h"

#include <jni.h>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The call of a kind sequence is neither inlined nor cloned: a clone would
// be a private copy in every generated file, where the linker keeps one
// instance of the template for the whole library.
#if defined(__GNUC__)
#define RARARU_NOINLINE __attribute__((noinline, noclone))
#define RARARU_INLINE inline __attribute__((always_inline))
#else
#define RARARU_NOINLINE
#define RARARU_INLINE inline
#endif

namespace rararu {

constexpr jint BRIDGE_INTERNAL_ERROR = 0x10000001;

// The parameter kinds. Each has its caster, Caster<K> below, and what a
// kind does in a call is there alone; a kind added here without its caster
// does not compile. The seven scalar kinds (steps, ints, enumerations,
// bytes, shorts, floats, doubles) reach NPP from their jvalue as they are,
// so the call sees them as one.
enum class Kind : std::uint8_t {
    Scalar,
    Pointer,     // a pelora pointer object, through its view
    Size,        // NppiSize by value
    Point,       // NppiPoint by value
    Rect,        // NppiRect by value
    Complex,     // one complex constant by value, set back afterwards
    Values,      // n elements of a primitive array, copied in and back
    Complexes,   // n complex objects, read in and set back
    PlaneArray,  // n pointer objects' addresses, nothing written back
    Matrix,      // rows x cols of a 2-D array, copied in and back
    Result,      // one host result stored into element 0
};

struct Param {
    const char* name;
    Element element;
    // Values, Complexes, PlaneArray: the count n in cols; Matrix: rows x cols.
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
static_assert(maxParameters <= 32, "CallState::callLocalParameters has a bit per parameter");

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
    const PointerView& view(std::size_t k) const
    {
        return *std::launder(reinterpret_cast<const PointerView*>(views[k]));
    }
    // Carves the next bytes (rounded up to 8) out of the storage, unchecked:
    // tools/gen.py refuses a wrapper whose array kinds need more than
    // maxArrayBytes in all, rounding included, so the storage always has
    // room for them. The element sizes it counts are elementBytes's: each
    // generated Param's checkedElement (transfer.h) does not compile where
    // they differ.
    void* carveStorage(std::size_t bytes)
    {
        void* p = storage + storageUsed;
        storageUsed += (bytes + 7) & ~std::size_t{7};
        return p;
    }
};

// The steps that are the same for every kind sequence, out of line
// (driver.cpp).
void raiseNullParameter(JNIEnv* env, const Wrapper& w, const Param& p);
// The hold phases and the releases after a failed step, each over the
// parameters whose casters hold, in parameter order (kinds: the kind
// sequence; count: its parameters, or those converted before a failure).
bool holdParameters(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count);
void unholdParameters(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count);
void abandonParameters(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count);

// What the call does with a parameter of kind K, every member static:
//
//   static constexpr bool nullTested, holds;
//   bool convert(JNIEnv*, Frame&, const Wrapper&, const jvalue* java, std::size_t k, bool views);
//       the conversion of parameter k; false leaves an exception pending
//       and the parameter holding nothing. views: the level asks for the
//       views' lines.
//   bool complete(JNIEnv*, Frame&, const Wrapper&, const jvalue* java, std::size_t k, bool ok);
//       the completion of parameter k; ok: every earlier step succeeded
//       (no exception is pending), so that write-backs are made. Answers
//       this step's success.
//   where holds:
//   bool hold(JNIEnv*, Frame&, std::size_t k);     false: a hold refused
//   void unhold(JNIEnv*, Frame&, std::size_t k);
//   void abandon(JNIEnv*, Frame&, std::size_t k);  with an exception pending
//
// Declared only, never defined: each kind has its explicit specialization
// below, and a kind without one is an incomplete type wherever it is used.
template <Kind K>
struct Caster;

// The scalar kinds: their jvalue reaches NPP as it is.
template <>
struct Caster<Kind::Scalar> {
    static constexpr bool nullTested = false;
    static constexpr bool holds = false;

    RARARU_INLINE static bool convert(JNIEnv*, Frame&, const Wrapper&, const jvalue*, std::size_t, bool)
    {
        return true;
    }
    RARARU_INLINE static bool complete(JNIEnv*, Frame&, const Wrapper&, const jvalue*, std::size_t, bool)
    {
        return true;
    }
};

// A pelora pointer object, through its view in the frame (pointer_view.h).
// Below level 6 (views: the views' lines are due), a pointer holding a
// native address (or any other NativePointerObject) is read inline, with
// the reads of the choice of view in PointerView::make, in its order; every
// other pointer by makeView, out of line. A view of an address is released
// inline (its release line alone), any other by PointerView::release.
template <>
struct Caster<Kind::Pointer> {
    static constexpr bool nullTested = true;
    static constexpr bool holds = true;

    RARARU_INLINE static bool convert(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool views)
    {
        jobject object = java[k].l;
        Native& native = f.native[k];
        if (!views) {
            if (!env->IsInstanceOf(object, Pointer_class)) {
                new (f.views[k]) PointerView(PointerView::Form::ObjectAddress);
                native.p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                    env->GetLongField(object, NativePointerObject_nativePointer)));
                return true;
            }
            jlong nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
            if (nativePointer != 0) {
                new (f.views[k]) PointerView(PointerView::Form::Address);
                native.p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                    addOffset(static_cast<std::uint64_t>(nativePointer), env->GetLongField(object, Pointer_byteOffset))));
                return true;
            }
        }
        return makeView(env, f, w, w.params[k], java, k, views);
    }
    // The pointer convert did not read to the end: where the views' lines
    // are due (views), every pointer, with its lines; below level 6, a
    // pelora/Pointer whose nativePointer is 0, read on from there.
    static bool makeView(JNIEnv* env, Frame& f, const Wrapper& w, const Param& p, const jvalue* java, std::size_t k,
        bool views);

    // A view that holds Java arrays holds them now, its address for NPP
    // known from then on; unhold ends them. abandon releases the view,
    // writing nothing back.
    static bool hold(JNIEnv* env, Frame& f, std::size_t k);
    static void unhold(JNIEnv* env, Frame& f, std::size_t k);
    static void abandon(JNIEnv* env, Frame& f, std::size_t k);

    RARARU_INLINE static bool complete(JNIEnv* env, Frame& f, const Wrapper&, const jvalue*, std::size_t k, bool ok)
    {
        return f.view(k).releaseIfAddress() || release(env, f, k, ok);
    }
    // The release of a view made out of line; the last one ends the record
    // of the call's own memory.
    static bool release(JNIEnv* env, Frame& f, std::size_t k, bool ok);
};

// One int field of a value object: the member of NPP's structure it fills
// and the field it is read from.
template <auto Member, const jfieldID& Id>
struct IntField {};

// A value object read field by field into NPP's structure (the member Into
// of Native), its int fields in the order listed, one GetIntField each;
// nothing is written back.
template <auto Into, class... Fields>
struct IntFieldsCaster;

template <auto Into, auto... Members, const jfieldID&... Ids>
struct IntFieldsCaster<Into, IntField<Members, Ids>...> {
    static constexpr bool nullTested = true;
    static constexpr bool holds = false;

    RARARU_INLINE static bool convert(JNIEnv* env, Frame& f, const Wrapper&, const jvalue* java, std::size_t k, bool)
    {
        jobject object = java[k].l;
        auto& value = f.native[k].*Into;
        ((value.*Members = env->GetIntField(object, Ids)), ...);
        return true;
    }
    RARARU_INLINE static bool complete(JNIEnv*, Frame&, const Wrapper&, const jvalue*, std::size_t, bool)
    {
        return true;
    }
};

// NppiSize, NppiPoint and NppiRect by value.
template <>
struct Caster<Kind::Size> : IntFieldsCaster<&Native::size, IntField<&NppiSize::width, NppiSize_width>,
                                IntField<&NppiSize::height, NppiSize_height>> {};
template <>
struct Caster<Kind::Point>
    : IntFieldsCaster<&Native::point, IntField<&NppiPoint::x, NppiPoint_x>, IntField<&NppiPoint::y, NppiPoint_y>> {};
template <>
struct Caster<Kind::Rect> : IntFieldsCaster<&Native::rect, IntField<&NppiRect::x, NppiRect_x>,
                                IntField<&NppiRect::y, NppiRect_y>, IntField<&NppiRect::width, NppiRect_width>,
                                IntField<&NppiRect::height, NppiRect_height>> {};

// One complex constant by value, read from its object and set back into
// it afterwards (transfer.h).
template <>
struct Caster<Kind::Complex> {
    static constexpr bool nullTested = true;
    static constexpr bool holds = false;

    RARARU_INLINE static bool convert(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool)
    {
        getComplex(env, w.params[k].element, java[k].l, &f.native[k]);
        return true;
    }
    RARARU_INLINE static bool complete(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool ok)
    {
        if (ok) {
            setComplex(env, w.params[k].element, java[k].l, &f.native[k]);
        }
        return true;
    }
};

// The first n elements of a primitive array, copied into the call's
// storage and back.
template <>
struct Caster<Kind::Values> {
    static constexpr bool nullTested = true;
    static constexpr bool holds = false;

    RARARU_INLINE static bool convert(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool)
    {
        const Param& p = w.params[k];
        Native& native = f.native[k];
        auto array = static_cast<jarray>(java[k].l);
        if (env->GetArrayLength(array) < p.cols) {
            raiseArrayTooShort(env);
            return false;
        }
        native.p = f.carveStorage(elementBytes(p.element) * p.cols);
        getRegion(env, p.element, array, p.cols, native.p);
        return true;
    }
    RARARU_INLINE static bool complete(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool ok)
    {
        if (ok) {
            const Param& p = w.params[k];
            setRegion(env, p.element, static_cast<jarray>(java[k].l), p.cols, f.native[k].p);
        }
        return true;
    }
};

// The shell of a kind read out of line, and written back out of line where
// it writes back: Self's read and, with WritesBack, its writeBack (made only
// while every earlier step succeeded).
template <class Self, bool WritesBack>
struct OutOfLineCaster {
    static constexpr bool nullTested = true;
    static constexpr bool holds = false;

    RARARU_INLINE static bool convert(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool)
    {
        return Self::read(env, f, w.params[k], java[k].l, k);
    }
    RARARU_INLINE static bool complete(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool ok)
    {
        if constexpr (WritesBack) {
            return !ok || Self::writeBack(env, f, w.params[k], java[k].l, k);
        } else {
            return true;
        }
    }
};

// n complex objects of an object array, read into the call's storage and
// set back into the elements the array holds afterwards.
template <>
struct Caster<Kind::Complexes> : OutOfLineCaster<Caster<Kind::Complexes>, true> {
    static bool read(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k);
    static bool writeBack(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k);
};

// The addresses of n pointer objects of an object array (a plane array);
// nothing is written back.
template <>
struct Caster<Kind::PlaneArray> : OutOfLineCaster<Caster<Kind::PlaneArray>, false> {
    static bool read(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k);
};

// rows x cols of a 2-D primitive array, copied in and back row by row.
template <>
struct Caster<Kind::Matrix> : OutOfLineCaster<Caster<Kind::Matrix>, true> {
    static bool read(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k);
    static bool writeBack(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k);
};

// One host result, zeroed in the call's storage for NPP and stored into
// element 0 of its array afterwards (out of line).
template <>
struct Caster<Kind::Result> {
    static constexpr bool nullTested = true;
    static constexpr bool holds = false;

    RARARU_INLINE static bool convert(JNIEnv*, Frame& f, const Wrapper&, const jvalue*, std::size_t k, bool)
    {
        Native& native = f.native[k];
        native.p = f.carveStorage(8);
        *static_cast<std::uint64_t*>(native.p) = 0;
        return true;
    }
    RARARU_INLINE static bool complete(JNIEnv* env, Frame& f, const Wrapper& w, const jvalue* java, std::size_t k,
        bool ok)
    {
        return !ok || store(env, f, w.params[k], java[k].l, k);
    }
    static bool store(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k);
};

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
    // some parameter has a part in the hold phases, or something to release
    // after a failure
    constexpr bool holds = (Caster<K>::holds || ...);
    // check
    if (!(((!Caster<K>::nullTested || java[I].l != nullptr) || (raiseNullParameter(env, w, w.params[I]), false))
            && ...)) {
        return Result::failure();
    }
    // trace (the level read here also tells whether the views' lines are
    // due; each line tests it again as it is written)
    int level = currentLogLevel();
    // rare: its call kept out of the common path's code
    if (__builtin_expect(level >= 5, 0)) {
        w.trace(w.traceFormat, java);
    }
    // convert; a failure releases the views made before it
    Frame f;
    std::size_t converted = 0;
    const bool views = level >= 6;
    if (!((Caster<K>::convert(env, f, w, java, I, views) && (++converted, true)) && ...)) {
        if constexpr (holds) {
            abandonParameters(env, f, kinds, converted);
        }
        return Result::failure();
    }
    // hold; a refusal ends the holds taken and releases every view
    if constexpr (holds) {
        if (f.state.holds && !holdParameters(env, f, kinds, count)) {
            reportRefusedHold(env);
            abandonParameters(env, f, kinds, count);
            return Result::failure();
        }
    }
    // call
    std::int64_t answer = npp(java, f.native);
    // unhold
    if constexpr (holds) {
        if (f.state.holds) {
            unholdParameters(env, f, kinds, count);
        }
    }
    // complete
    bool ok = true;
    ((ok = Caster<K>::complete(env, f, w, java, I, ok) && ok), ...);
    return result.finish(env, answer, ok);
}

// The call of one kind sequence. The export hands its NPP call over beside
// its Wrapper, which the call reads only where a step needs the parameters'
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
