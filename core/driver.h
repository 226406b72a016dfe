// The one wrapper driver and its parameter converters.
//
// Every export is a single call of run() with the NPP function, the trace
// format and one converter per Java parameter, in NPP's order. The driver
// runs the phases over the converters:
//
//   check     each object parameter tested for null, in order
//   trace     one line at level 5 (the level is read once per call)
//   convert   views made and values read, in order
//   hold      critical holds of array-backed buffers, after every other JNI
//             call of the conversion
//   call      NPP, once
//   unhold    the holds ended, in order, before any other JNI call
//   complete  views released, values written back, results stored, in order
//
// A converter answers each phase for its kind; the phases it has no part in
// are the defaults of Converter. The parameters of a call share a CallState:
// the local references it may still keep, whether Java arrays or pointer
// objects were written, the room for native arrays of pointers.
//
// The phases run in up to three passes, each going on from where the one
// before stopped, with what it read of that parameter: the same JNI calls in
// the same order whichever pass makes them.
//
//   first      inline in the export: the parameters in order, each pointer
//              read as far as it can be without anything to hold or release
//              (device addresses, other NativePointerObjects, direct buffers
//              the native method's frame keeps); when every parameter is
//              done, NPP and the completions. It keeps nothing whose address
//              leaves the export, so that the call of NPP can end it.
//   with views inline in the export, from an array of pointers or a buffer
//              without a direct address: arrays of pointers whose views hold
//              nothing, made in the export's frame, and array-backed buffers
//              whose references the frame keeps, their arrays held by the
//              converters; then the holds, NPP, the releases, the
//              completions.
//   goOn       out of line, from anything else (a view that holds arrays, a
//              global reference, every pointer at level 6): every phase,
//              with the views made and the arrays read so far.
//
// A write-back that would leave a Java array or object as it was read is not
// made, unless something earlier in the call may have changed it (the same
// array held for NPP in another parameter, or written back by one): what
// Java observes is the same.
#pragma once

#include "cache.h"
#include "log.h"
#include "npp_types.h"
#include "pointer_data.h"
#include "transfer.h"

#include <jni.h>
#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace rararu {

constexpr jint BRIDGE_INTERNAL_ERROR = 0x10000001;

// How far a pass got with a parameter: done (and, read in the export, an
// array of pointers viewed, or an array-backed buffer's array to hold),
// failed, or to go on out of line.
enum class Step : std::uint8_t { Done, Viewed, Array, Failed, Later };

struct Converter {
    // Pointers are the parameters that may need the call to go on out of
    // line (see run).
    static constexpr bool isPointer = false;
    // Whether complete has work to do once NPP has run (a pointer's is its
    // view's release).
    static constexpr bool completes = false;
    bool checkNull(JNIEnv*) const { return true; }
    bool convert(JNIEnv*, CallState&) { return true; }
    bool hold(JNIEnv*, CallState&) { return true; }
    void unhold(JNIEnv*) {}
    // Completion: ok tells whether every earlier step succeeded (no
    // exception is pending); write-backs are made only then, releases
    // always. Answers this step's success.
    bool complete(JNIEnv*, CallState&, bool) { return true; }
    // Release after a failed conversion or hold.
    void abandon(JNIEnv*, CallState&) {}
};

// An object parameter, null-tested with its fixed message.
template <class J>
struct ObjectConverter : Converter {
    J object;
    const char* nullMessage;
    ObjectConverter(J o, const char* message) : object(o), nullMessage(message) {}
    RARARU_INLINE bool checkNull(JNIEnv* env) const
    {
        if (object == nullptr) {
            raiseJavaException(env, "java/lang/NullPointerException", nullMessage);
            return false;
        }
        return true;
    }
    void* traceValue() const { return static_cast<void*>(object); }
};

// PointerParameter: a view of the pointer object; its address is the
// argument.
//
// What NPP uses through the pointer, where NPP fixes it, is the demand's
// bytes: a count of the pointed-to elements (a number of planes, a table's
// length, or another argument such as a number of levels). A pointer to
// pointers also wants its offset into a native array of pointers to fall on
// an entry.
// What a pointer read out of line keeps, in the frame of the call's
// continuation (see goOn): a view for anything that must be held or
// released, and for every pointer at level 6. An array-backed buffer's
// array that the native method's frame keeps is the converter's own.
struct OutOfLine {
    PointerView view;

    void clear() { view.clear(); }
};

// What a pass read of the pointer it stopped at, for the next: an array of
// pointers (ref), or a buffer (ref) and its direct address and byteOffset
// (memory null: none, byteOffset not read), or at level 6 nothing; or the
// pointer's view is made and holds Java arrays.
struct Found {
    enum Stage : std::uint8_t { Nothing, Pointers, Buffer, Viewed };
    Stage stage;
    jobject ref;
    void* memory;
    jlong offset;
};

template <class P>
struct PointerArg : ObjectConverter<jobject> {
    static constexpr bool isPointer = true;
    static constexpr std::uint32_t entrySize =
        std::is_pointer<std::remove_cv_t<std::remove_pointer_t<P>>>::value ? sizeof(void*) : 0;

    std::uint64_t bytes;
    std::uint64_t address = 0;
    // The view of an array of pointers that the export made, in its frame
    // (set where viewFirst answered Viewed, or Later with Found::Viewed).
    PointerView* firstView;
    // An array-backed buffer's array that the native method's frame keeps,
    // to be held by the converter, and its held address (null: not held).
    // In the export they are set where it answered Array, out of line from
    // the start (see prepareStep).
    jarray array;
    void* held;

    PointerArg(jobject o, const char* message, std::uint64_t usedBytes = 0) : ObjectConverter(o, message), bytes(usedBytes)
    {
    }

    // Below level 6 (see run), with the factory's own reads in its order: a
    // pelora/Pointer holding an address, any other NativePointerObject, a
    // pelora/Pointer holding neither pointers nor a buffer, a direct buffer
    // that the native method's frame keeps, with no byteOffset and no extent
    // to check, and (where arrays) an array-backed buffer whose references
    // the frame keeps, its array to be held (Array). Later for the rest,
    // with what was read in found.
    template <bool arrays = false>
    RARARU_INLINE Step first(JNIEnv* env, CallState& state, Found& found)
    {
        if (!env->IsInstanceOf(object, Pointer_class)) {
            address = static_cast<std::uint64_t>(env->GetLongField(object, NativePointerObject_nativePointer));
            return Step::Done;
        }
        jlong nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
        if (RARARU_LIKELY(nativePointer != 0)) {
            address = addOffset(static_cast<std::uint64_t>(nativePointer), env->GetLongField(object, Pointer_byteOffset));
            return Step::Done;
        }
        // an array of pointers wins over a buffer; with neither, the address is 0
        found.ref = env->GetObjectField(object, Pointer_pointers);
        if (found.ref != nullptr) {
            found.stage = Found::Pointers;
            found.memory = nullptr;
            found.offset = 0;
            return Step::Later;
        }
        found.ref = env->GetObjectField(object, Pointer_buffer);
        if (found.ref == nullptr) {
            address = 0;
            return Step::Done;
        }
        found.memory = env->GetDirectBufferAddress(found.ref);
        found.offset = 0;
        if (found.memory != nullptr) {
            found.offset = env->GetLongField(object, Pointer_byteOffset);
            if (found.offset == 0 && bytes == 0 && state.keepLocals(1)) {
                address = reinterpret_cast<std::uintptr_t>(found.memory);
                return Step::Done;
            }
        }
        found.stage = Found::Buffer;
        if (arrays && found.memory == nullptr) {
            return arrayFound(env, state, found);
        }
        return Step::Later;
    }

    // The hold of the array, after every other JNI call of the conversion;
    // false where it was refused.
    RARARU_INLINE bool holdArray(JNIEnv* env, CallState& state)
    {
        state.arraysWritten = true;  // NPP may write into the held array
        held = env->GetPrimitiveArrayCritical(array, nullptr);
        if (held == nullptr) {
            return false;
        }
        address += reinterpret_cast<std::uintptr_t>(held);
        return true;
    }
    // The release passes mode 0 (see unhold); held null: not held.
    RARARU_INLINE void unholdArray(JNIEnv* env)
    {
        if (held != nullptr) {
            env->ReleasePrimitiveArrayCritical(array, held, 0);
            held = nullptr;
        }
    }

    // In the export: the buffer without a direct address first found
    // (found.stage Buffer, memory null), an array-backed buffer read where
    // the native method's frame keeps its references, else Later.
    RARARU_INLINE Step arrayFound(JNIEnv* env, CallState& state, Found& found)
    {
        if (!state.keepLocals(2)) {
            return Step::Later;
        }
        ArrayRead read = readArrayBuffer(env, object, found.ref, nullMessage, bytes);
        if (read.array == nullptr) {
            return Step::Failed;
        }
        array = read.array;
        address = static_cast<std::uint64_t>(read.offset);  // until held
        return Step::Array;
    }

    // In the export, with room for a view: the array of pointers first found
    // (found.stage Pointers), its view made in the room. Viewed where it
    // holds nothing; Later with Found::Viewed where it holds Java arrays.
    // The array the pass with views starts from is read inline (where
    // inline), later ones by the shared reader.
    template <bool inlineRead = false>
    RARARU_INLINE Step viewFound(JNIEnv* env, CallState& state, Found& found, void* room)
    {
        firstView = new (room) PointerView;  // the reader sets what it needs
        Demand demand{nullMessage, bytes, entrySize};
        bool read = inlineRead ? readPointerArrayInline(env, object, found.ref, state, demand, *firstView)
                               : readPointerArrayParameter(env, object, found.ref, state, demand, *firstView);
        if (!read) {
            firstView = nullptr;
            return Step::Failed;
        }
        if (firstView->holds()) {
            found.stage = Found::Viewed;
            return Step::Later;
        }
        address = firstView->address();
        return Step::Viewed;
    }
    // The same from the start: what first reads, an array-backed buffer read
    // and an array of pointers viewed.
    RARARU_INLINE Step viewFirst(JNIEnv* env, CallState& state, Found& found, void* room)
    {
        Step step = first<true>(env, state, found);
        if (step == Step::Later && found.stage == Found::Pointers) {
            return viewFound(env, state, found, room);
        }
        return step;
    }

    // Out of line, from where first stopped, with what the pointer keeps
    // there.
    RARARU_INLINE bool rest(JNIEnv* env, CallState& state, OutOfLine& kept, const Found& found)
    {
        Demand demand{nullMessage, bytes, entrySize};
        switch (found.stage) {
        case Found::Pointers:
            if (!readPointerArrayParameter(env, object, found.ref, state, demand, kept.view)) {
                return false;
            }
            break;
        case Found::Buffer:
            return readBufferParameter(env, object, found.ref, found.memory, found.offset, state, demand, kept.view,
                address, array);
        case Found::Viewed:
            break;  // the export made the view
        default:
            if (!readLoggedParameter(env, object, state, demand, kept.view)) {
                return false;
            }
            break;
        }
        address = kept.view.address();
        return true;
    }
    // Out of line, whole (at level 6 every pointer has its view).
    RARARU_INLINE bool convert(JNIEnv* env, CallState& state, OutOfLine& kept)
    {
        Found found{Found::Nothing, nullptr, nullptr, 0};
        return (!state.views && first(env, state, found) == Step::Done) || rest(env, state, kept, found);
    }
    RARARU_INLINE bool hold(JNIEnv* env, CallState& state, OutOfLine& kept)
    {
        if (array != nullptr) {
            return holdArray(env, state);
        }
        if (!kept.view.holds()) {
            return true;
        }
        state.arraysWritten = true;
        if (!kept.view.hold(env)) {
            return false;
        }
        address = kept.view.address();
        return true;
    }
    // The release passes mode 0 whether or not the hold was a copy: for the
    // array itself the mode changes nothing, and a VM that hands out a copy
    // without saying so (HotSpot under -Xcheck:jni) still gets what NPP wrote
    // copied back.
    RARARU_INLINE void unhold(JNIEnv* env, OutOfLine& kept)
    {
        if (held != nullptr) {
            unholdArray(env);
        } else if (kept.view.holds()) {
            kept.view.unhold(env, 0);
        }
    }
    RARARU_INLINE bool complete(JNIEnv* env, CallState& state, OutOfLine& kept, bool ok)
    {
        return kept.view.release(env, state, ok, 0);
    }
    // The export's completion, and its release after a failure, of the view
    // it made.
    RARARU_INLINE bool completeFirst(JNIEnv* env, CallState& state, bool ok)
    {
        return firstView->releasedSimply(state, ok) || firstView->releasePointers(env, state, ok, 0);
    }
    RARARU_INLINE void abandonFirst(JNIEnv* env, CallState& state)
    {
        if (!firstView->releasedSimply(state, false)) {
            firstView->releasePointers(env, state, false, 0);
        }
    }
    RARARU_INLINE P arg() const { return reinterpret_cast<P>(static_cast<std::uintptr_t>(address)); }
};

// The bytes of count elements of a given size; none for a count below 1.
inline std::uint64_t demandBytes(jlong count, std::size_t elementSize)
{
    return count > 0 ? static_cast<std::uint64_t>(count) * elementSize : 0;
}

// StepParameter, IntParameter, EnumParameter, ByteParameter, ShortParameter,
// FloatParameter, DoubleParameter: the Java value's bits as NPP's type. The
// trace takes the Java value as received (bytes and shorts widened with
// their sign, floats to double).
template <class C, class J>
struct ScalarArg : Converter {
    J value;
    explicit ScalarArg(J v) : value(v) {}
    J traceValue() const { return value; }
    C arg() const { return static_cast<C>(value); }
};

struct SizeArg : ObjectConverter<jobject> {
    NppiSize size{};
    using ObjectConverter::ObjectConverter;
    RARARU_INLINE bool convert(JNIEnv* env, CallState&)
    {
        size = readNppiSize(env, object);
        return true;
    }
    NppiSize arg() const { return size; }
};

struct PointArg : ObjectConverter<jobject> {
    NppiPoint point{};
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env, CallState&)
    {
        point = readNppiPoint(env, object);
        return true;
    }
    NppiPoint arg() const { return point; }
};

struct RectArg : ObjectConverter<jobject> {
    NppiRect rect{};
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env, CallState&) { return readNppiRect(env, object, &rect); }
    NppiRect arg() const { return rect; }
};

// ComplexParameter: read, passed by value, set back to the values read.
template <class C>
struct ComplexArg : ObjectConverter<jobject> {
    static constexpr bool completes = true;
    C value{};
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env, CallState&)
    {
        value = readComplexValue<C>(env, object);
        return true;
    }
    bool complete(JNIEnv* env, CallState&, bool ok)
    {
        if (ok) {
            writeComplexValue<C>(env, object, value);
        }
        return true;
    }
    C arg() const { return value; }
};

// ValueArrayParameter: the first N elements, copied in and back.
template <class E, int N>
struct ValueArrayArg : ObjectConverter<jarray> {
    static constexpr bool completes = true;
    E values[N];
    E given[N];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env, CallState&)
    {
        if (env->GetArrayLength(object) < N) {
            raiseArrayTooShort(env);
            return false;
        }
        JavaRegion<E>::get(env, object, N, values);
        std::memcpy(given, values, sizeof values);
        return true;
    }
    bool complete(JNIEnv* env, CallState& state, bool ok)
    {
        if (ok && (state.arraysWritten || std::memcmp(values, given, sizeof values) != 0)) {
            JavaRegion<E>::set(env, object, N, values);
            state.arraysWritten = true;
        }
        return true;
    }
    E* arg() { return values; }
};

// ComplexArrayParameter: N complex objects, read in and set back.
template <class C, int N>
struct ComplexArrayArg : ObjectConverter<jobjectArray> {
    static constexpr bool completes = true;
    C values[N];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env, CallState&) { return readComplexArray<C>(env, object, values, N); }
    bool complete(JNIEnv* env, CallState&, bool ok) { return !ok || writeComplexArray<C>(env, values, object, N); }
    C* arg() { return values; }
};

// PointerArrayParameter: N plane addresses (nativePointer, plus byteOffset
// for a pelora/Pointer), no views, nothing written back. The elements'
// local references are kept where the call has room for them.
template <class P, int N>
struct PointerArrayArg : ObjectConverter<jobjectArray> {
    using Element = std::remove_const_t<std::remove_pointer_t<P>>;
    Element planes[N];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env, CallState& state)
    {
        if (env->GetArrayLength(object) < N) {
            raiseArrayTooShort(env);
            return false;
        }
        bool keep = state.keepLocals(N);
        for (jsize i = 0; i < N; i++) {
            jobject e = env->GetObjectArrayElement(object, i);
            if (e == nullptr) {
                raiseNullElement(env);
                return false;
            }
            auto address = static_cast<std::uint64_t>(env->GetLongField(e, NativePointerObject_nativePointer));
            if (env->IsInstanceOf(e, Pointer_class)) {
                address = addOffset(address, env->GetLongField(e, Pointer_byteOffset));
            }
            planes[i] = reinterpret_cast<Element>(static_cast<std::uintptr_t>(address));
            if (!keep) {
                env->DeleteLocalRef(e);
            }
        }
        return true;
    }
    P arg() { return planes; }
};

// MatrixParameter: R rows of C elements, read in and written back. The
// rows' local references are kept where the call has room for them, else
// the rows are read again for the write-back.
template <class E, int R, int C>
struct MatrixArg : ObjectConverter<jobjectArray> {
    static constexpr bool completes = true;
    E matrix[R][C];
    E given[R][C];
    jarray rows[R];
    bool kept = false;
    using ObjectConverter::ObjectConverter;

    // Row i, null-tested and long enough.
    jarray row(JNIEnv* env, jsize i)
    {
        auto r = static_cast<jarray>(env->GetObjectArrayElement(object, i));
        if (r == nullptr) {
            raiseNullRow(env);
            return nullptr;
        }
        if (env->GetArrayLength(r) < C) {
            raiseArrayTooShort(env);
            return nullptr;
        }
        return r;
    }
    bool convert(JNIEnv* env, CallState& state)
    {
        if (env->GetArrayLength(object) < R) {
            raiseArrayTooShort(env);
            return false;
        }
        kept = state.keepLocals(R);
        for (jsize i = 0; i < R; i++) {
            jarray r = row(env, i);
            if (r == nullptr) {
                return false;
            }
            JavaRegion<E>::get(env, r, C, matrix[i]);
            if (kept) {
                rows[i] = r;
            } else {
                env->DeleteLocalRef(r);
            }
        }
        std::memcpy(given, matrix, sizeof matrix);
        return true;
    }
    // Rows in order; once one is written, the later ones may share its array.
    bool complete(JNIEnv* env, CallState& state, bool ok)
    {
        if (!ok) {
            return true;
        }
        for (jsize i = 0; i < R; i++) {
            if (!state.arraysWritten && std::memcmp(matrix[i], given[i], sizeof matrix[i]) == 0) {
                continue;
            }
            jarray r = kept ? rows[i] : row(env, i);
            if (r == nullptr) {
                return false;
            }
            JavaRegion<E>::set(env, r, C, matrix[i]);
            state.arraysWritten = true;
            if (!kept) {
                env->DeleteLocalRef(r);
            }
        }
        return true;
    }
    E (*arg())[C] { return matrix; }
};

// ResultParameter: a native variable set to 0, stored into element 0 once
// NPP has run.
template <class E> struct ResultStore;
template <> struct ResultStore<int> {
    using Array = jintArray;
    using Java = jint;
};
template <> struct ResultStore<Npp32u> {
    using Array = jintArray;
    using Java = jint;
};
template <> struct ResultStore<Npp64s> {
    using Array = jlongArray;
    using Java = jlong;
};
template <> struct ResultStore<Npp64u> {
    using Array = jlongArray;
    using Java = jlong;
};
template <> struct ResultStore<Npp64f> {
    using Array = jdoubleArray;
    using Java = jdouble;
};

template <class E>
struct ResultArg : ObjectConverter<typename ResultStore<E>::Array> {
    static constexpr bool completes = true;
    E value{};
    using ObjectConverter<typename ResultStore<E>::Array>::ObjectConverter;
    bool complete(JNIEnv* env, CallState& state, bool ok)
    {
        if (!ok) {
            return true;
        }
        if (env->GetArrayLength(this->object) < 1) {
            raiseArrayTooShort(env);
            return false;
        }
        auto v = static_cast<typename ResultStore<E>::Java>(value);
        JavaRegion<typename ResultStore<E>::Java>::set(env, this->object, 1, &v);
        state.arraysWritten = true;
        return true;
    }
    E* arg() { return &value; }
};

// What a wrapper answers.
struct StatusResult {
    using Answer = jint;
    Answer failure() const { return BRIDGE_INTERNAL_ERROR; }
    Answer finish(JNIEnv*, NppStatus status, bool ok) const
    {
        return ok ? static_cast<jint>(status) : BRIDGE_INTERNAL_ERROR;
    }
};

// An allocation answers a new TypedPointer; an image that cannot be handed
// to Java is given back to NPP.
struct TypedPointerResult {
    using Answer = jobject;
    void (NPP_API* release)(void*);
    Answer failure() const { return nullptr; }
    Answer finish(JNIEnv* env, void* image, bool ok) const
    {
        jobject object = ok ? newTypedPointer(env, reinterpret_cast<std::uintptr_t>(image)) : nullptr;
        if (object == nullptr && image != nullptr) {
            release(image);
        }
        return object;
    }
};

struct NoResult {
    using Answer = void;
    void failure() const {}
};

// The first pass over a parameter. False stops the pass: at the parameter
// (stopped), or where it failed.
template <class A>
RARARU_INLINE bool firstStep(A& a, JNIEnv* env, CallState& state, Found& found, int& stopped, int index)
{
    if constexpr (A::isPointer) {
        Step step = a.first(env, state, found);
        if (RARARU_LIKELY(step == Step::Done)) {
            return true;
        }
        if (step == Step::Later) {
            stopped = index;
        }
        return false;
    } else {
        return a.convert(env, state);
    }
}

// The completion of a parameter read by the first pass (a pointer read there
// holds and releases nothing).
template <class A>
RARARU_INLINE bool firstComplete(A& a, JNIEnv* env, CallState& state, bool ok)
{
    if constexpr (A::isPointer) {
        return true;
    } else {
        return a.complete(env, state, ok);
    }
}

// The pass with views, from the array of pointers or the buffer without a
// direct address the first pass stopped at: that one's view made or array
// read, the later parameters read as the first pass reads them, with views
// of their arrays of pointers and the arrays of array-backed buffers.
template <class A>
RARARU_INLINE Step viewStep(A& a, JNIEnv* env, CallState& state, Found& found, void* room, bool stoppedHere)
{
    if constexpr (A::isPointer) {
        if (stoppedHere) {
            return found.stage == Found::Pointers ? a.template viewFound<true>(env, state, found, room)
                                                  : a.arrayFound(env, state, found);
        }
        return a.viewFirst(env, state, found, room);
    } else {
        return a.convert(env, state) ? Step::Done : Step::Failed;
    }
}

// viewed: the pass with views made the parameter's view.
template <class A>
RARARU_INLINE bool viewComplete(A& a, JNIEnv* env, CallState& state, bool ok, bool viewed)
{
    if constexpr (A::isPointer) {
        return !viewed || a.completeFirst(env, state, ok);
    } else {
        return a.complete(env, state, ok);
    }
}

template <class A>
RARARU_INLINE void viewAbandon(A& a, JNIEnv* env, CallState& state, bool viewed)
{
    if constexpr (A::isPointer) {
        if (viewed) {
            a.abandonFirst(env, state);
        }
    } else {
        a.abandon(env, state);
    }
}

// The holds of the arrays the export read (those with arrays), in order:
// held marks those taken, so that a refusal releases just those.
template <class A>
RARARU_INLINE void firstUnheld(A& a, bool arrays)
{
    if constexpr (A::isPointer) {
        if (arrays) {
            a.held = nullptr;
        }
    }
}

template <class A>
RARARU_INLINE bool firstHold(A& a, JNIEnv* env, CallState& state, bool arrays)
{
    if constexpr (A::isPointer) {
        return !arrays || a.holdArray(env, state);
    } else {
        return true;
    }
}

template <class A>
RARARU_INLINE void firstUnhold(A& a, JNIEnv* env, bool arrays)
{
    if constexpr (A::isPointer) {
        if (arrays) {
            a.unholdArray(env);
        }
    }
}

// The continuation's steps: a pointer with what it keeps out of line, any
// other parameter as it is. A view the export made goes on here, and an
// array it read is held here.
template <class A>
RARARU_INLINE void prepareStep(A& a, OutOfLine& kept, bool viewed, bool arrays)
{
    if constexpr (A::isPointer) {
        kept.clear();
        a.held = nullptr;
        if (!arrays) {
            a.array = nullptr;
        }
        if (viewed) {
            kept.view = *a.firstView;
        }
    }
}

template <class A>
RARARU_INLINE bool restStep(A& a, JNIEnv* env, CallState& state, OutOfLine& kept, const Found& found)
{
    if constexpr (A::isPointer) {
        return a.rest(env, state, kept, found);
    } else {
        return a.convert(env, state);
    }
}

template <class A>
RARARU_INLINE bool convertStep(A& a, JNIEnv* env, CallState& state, OutOfLine& kept)
{
    if constexpr (A::isPointer) {
        return a.convert(env, state, kept);
    } else {
        return a.convert(env, state);
    }
}

template <class A>
RARARU_INLINE bool holdStep(A& a, JNIEnv* env, CallState& state, OutOfLine& kept)
{
    if constexpr (A::isPointer) {
        return a.hold(env, state, kept);
    } else {
        return a.hold(env, state);
    }
}

template <class A>
RARARU_INLINE void unholdStep(A& a, JNIEnv* env, OutOfLine& kept)
{
    if constexpr (A::isPointer) {
        a.unhold(env, kept);
    } else {
        a.unhold(env);
    }
}

template <class A>
RARARU_INLINE bool completeStep(A& a, JNIEnv* env, CallState& state, OutOfLine& kept, bool ok)
{
    if constexpr (A::isPointer) {
        return a.complete(env, state, kept, ok);
    } else {
        return a.complete(env, state, ok);
    }
}

template <class A>
RARARU_INLINE void abandonStep(A& a, JNIEnv* env, CallState& state, OutOfLine& kept)
{
    if constexpr (A::isPointer) {
        a.complete(env, state, kept, false);
    } else {
        a.abandon(env, state);
    }
}

// The call out of line from the parameter where the first pass stopped:
// that one goes on from where it stopped, the later ones are converted in
// full; then the holds, NPP, and the releases and write-backs.
template <class Result, class Fn, std::size_t... I, class... A>
RARARU_INLINE typename Result::Answer goOnWith(JNIEnv* env, Result result, Fn fn, CallState& state, int stopped,
    const Found& found, std::uint32_t viewed, std::uint32_t arrays, std::index_sequence<I...>, A&... a)
{
    OutOfLine kept[sizeof...(A)];  // only the pointers' are made ready
    (prepareStep(a, kept[I], ((viewed >> I) & 1) != 0, ((arrays >> I) & 1) != 0), ...);
    bool converted = ((static_cast<int>(I) < stopped
                          || (static_cast<int>(I) == stopped ? restStep(a, env, state, kept[I], found)
                                                             : convertStep(a, env, state, kept[I])))
        && ...);
    if (!converted) {
        (abandonStep(a, env, state, kept[I]), ...);
        return result.failure();
    }
    if (state.mayHold && !(holdStep(a, env, state, kept[I]) && ...)) {
        (unholdStep(a, env, kept[I]), ...);
        reportRefusedHold(env);
        (abandonStep(a, env, state, kept[I]), ...);
        return result.failure();
    }
    // Holds end before any other JNI call; then every parameter completes in
    // order, write-backs only while every earlier step succeeded.
    bool ok = true;
    if constexpr (std::is_void<typename Result::Answer>::value) {
        fn(a.arg()...);
        if (state.mayHold) {
            (unholdStep(a, env, kept[I]), ...);
        }
        ((ok = completeStep(a, env, state, kept[I], ok) && ok), ...);
    } else {
        auto answer = fn(a.arg()...);
        if (state.mayHold) {
            (unholdStep(a, env, kept[I]), ...);
        }
        ((ok = completeStep(a, env, state, kept[I], ok) && ok), ...);
        return result.finish(env, answer, ok);
    }
}

// The export hands over a copy of the parameters, made only where it stops
// (so that it keeps them in registers), by reference, and the state and
// what was found by value, so that its first pass never hands out an
// address of its own. viewed: the parameters whose view the export made;
// arrays: those whose array it read, to be held. The room for the native
// arrays of the arrays of pointers read here is here, for the call.
template <class Result, class Fn, std::size_t... I, class... A>
__attribute__((noinline)) typename Result::Answer goOn(JNIEnv* env, Result result, Fn fn, CallState state,
    int stopped, Found found, std::uint32_t viewed, std::uint32_t arrays, std::index_sequence<I...> indices,
    std::tuple<A...>& a)
{
    CallArena arena;
    state.arena = arena.storage;
    state.arenaUsed = 0;
    state.mayHold = state.mayHold || arrays != 0;
    return goOnWith(env, result, fn, state, stopped, found, viewed, arrays, indices, std::get<I>(a)...);
}

// The state the first pass hands on: of it, the first pass changes only the
// local references kept (views is the level's).
inline CallState handedOn(const CallState& first)
{
    CallState state;
    state.keptLocals = first.keptLocals;
    state.views = first.views;
    return state;
}

// NPP and the completions after the pass with views; where it read arrays
// to hold, their holds, in order, after every other JNI call, and their
// releases, in order, before any other.
template <class Result, class Fn, std::size_t... I, class... A>
RARARU_INLINE typename Result::Answer callViewed(JNIEnv* env, Result result, Fn fn, CallState& state,
    std::uint32_t viewed, std::uint32_t arrays, std::index_sequence<I...>, A&... a)
{
    if (arrays != 0) {
        (firstUnheld(a, ((arrays >> I) & 1) != 0), ...);
        if (!(firstHold(a, env, state, ((arrays >> I) & 1) != 0) && ...)) {
            (firstUnhold(a, env, ((arrays >> I) & 1) != 0), ...);
            reportRefusedHold(env);
            (viewAbandon(a, env, state, ((viewed >> I) & 1) != 0), ...);
            return result.failure();
        }
    }
    bool ok = true;
    if constexpr (std::is_void<typename Result::Answer>::value) {
        fn(a.arg()...);
        if (arrays != 0) {
            (firstUnhold(a, env, ((arrays >> I) & 1) != 0), ...);
        }
        ((ok = viewComplete(a, env, state, ok, ((viewed >> I) & 1) != 0) && ok), ...);
    } else {
        auto answer = fn(a.arg()...);
        if (arrays != 0) {
            (firstUnhold(a, env, ((arrays >> I) & 1) != 0), ...);
        }
        ((ok = viewComplete(a, env, state, ok, ((viewed >> I) & 1) != 0) && ok), ...);
        return result.finish(env, answer, ok);
    }
}

// The pass with views, in the export, from the array of pointers the first
// pass stopped at (see runIndexed). The views and the native arrays of
// their arrays of pointers live in its frame, for the call. A pointer that
// needs more stops it too, and the call goes on out of line from there,
// with the views made.
template <class Result, class Fn, std::size_t... I, class... A>
RARARU_INLINE typename Result::Answer runWithViews(JNIEnv* env, Result result, Fn fn, const CallState& first,
    int stopped, Found& found, std::index_sequence<I...> indices, A&... a)
{
    CallArena arena;
    alignas(PointerView) unsigned char views[sizeof...(A)][sizeof(PointerView)];
    CallState state = handedOn(first);
    state.arena = arena.storage;
    static_assert(sizeof...(A) <= 32, "a bit per parameter");
    std::uint32_t viewed = 0;  // the parameters whose view this pass made
    std::uint32_t arrays = 0;  // those whose array it read, to be held
    int from = stopped;
    Step step = Step::Done;
    bool done = ((static_cast<int>(I) < from
                     || ((step = viewStep(a, env, state, found, views[I], static_cast<int>(I) == from)) <= Step::Array
                             ? (viewed |= static_cast<std::uint32_t>(step == Step::Viewed) << I,
                                 arrays |= static_cast<std::uint32_t>(step == Step::Array) << I, true)
                             : (stopped = static_cast<int>(I), false)))
        && ...);
    if (done) {
        return callViewed(env, result, fn, state, viewed, arrays, indices, a...);
    }
    if (step == Step::Later) {
        if (found.stage == Found::Viewed) {
            viewed |= 1u << stopped;
        }
        std::tuple<A...> copy(a...);
        return goOn(env, result, fn, state, stopped, found, viewed, arrays, indices, copy);
    }
    (viewAbandon(a, env, state, ((viewed >> I) & 1) != 0), ...);
    return result.failure();
}

template <class Result, class Fn, std::size_t... I, class... A>
RARARU_INLINE typename Result::Answer runIndexed(JNIEnv* env, Result result, Fn fn, const char* trace,
    std::index_sequence<I...> indices, A&... a)
{
    if (!(a.checkNull(env) && ...)) {
        return result.failure();
    }
    int level = currentLogLevel();
    if (level >= 5) {
        writeLog(trace, a.traceValue()...);
    }
    CallState state;
    state.views = level >= 6;
    constexpr bool pointers = (std::decay_t<A>::isPointer || ...);
    Found found;
    if constexpr (pointers) {
        // at level 6 every pointer has its view: the call goes on out of line
        // from the start
        if (state.views) {
            found = Found{Found::Nothing, nullptr, nullptr, 0};
            std::tuple<A...> copy(a...);
            return goOn(env, result, fn, handedOn(state), -1, found, 0, 0, indices, copy);
        }
    }
    // The first pass reads the parameters in order as far as it can here,
    // keeping nothing whose address leaves it, so that NPP's call ends it
    // where nothing completes. An array of pointers stops it, and the pass
    // with views goes on from there in the export; a pointer that must be
    // held, a buffer a global reference keeps, stops it, and the call goes
    // on out of line from there.
    int stopped = -1;  // the parameter to go on from, or -1 where one failed
    bool done = (firstStep(a, env, state, found, stopped, static_cast<int>(I)) && ...);
    if (!done) {
        if constexpr (pointers) {
            if (stopped >= 0) {
                if (found.stage == Found::Pointers || (found.stage == Found::Buffer && found.memory == nullptr)) {
                    return runWithViews(env, result, fn, state, stopped, found, indices, a...);
                }
                std::tuple<A...> copy(a...);
                return goOn(env, result, fn, handedOn(state), stopped, found, 0, 0, indices, copy);
            }
        }
        (a.abandon(env, state), ...);
        return result.failure();
    }
    // Where nothing completes, NPP's answer is the call's.
    if constexpr (!(std::decay_t<A>::completes || ...)) {
        if constexpr (std::is_void<typename Result::Answer>::value) {
            fn(a.arg()...);
            return;
        } else {
            return result.finish(env, fn(a.arg()...), true);
        }
    } else {
        bool ok = true;
        if constexpr (std::is_void<typename Result::Answer>::value) {
            fn(a.arg()...);
            ((ok = firstComplete(a, env, state, ok) && ok), ...);
        } else {
            auto answer = fn(a.arg()...);
            ((ok = firstComplete(a, env, state, ok) && ok), ...);
            return result.finish(env, answer, ok);
        }
    }
}

template <class Result, class Fn, class... A>
RARARU_INLINE typename Result::Answer run(JNIEnv* env, Result result, Fn fn, const char* trace, A&&... a)
{
    return runIndexed(env, result, fn, trace, std::index_sequence_for<A...>{}, a...);
}

} // namespace rararu
