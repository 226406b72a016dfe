// The one wrapper driver and its parameter converters.
//
// Every export is a single call of run() with the NPP function, the trace
// format and one converter per Java parameter, in NPP's order. The driver
// runs the phases over the converters:
//
//   check     each object parameter tested for null, in order
//   trace     one line at level 5
//   convert   views made and values read, in order
//   hold      critical holds of array-backed buffers, after every other JNI
//             call of the conversion
//   call      NPP, once
//   unhold    the holds ended, in order, before any other JNI call
//   complete  views released, values written back, results stored, in order
//
// A converter answers each phase for its kind; the phases it has no part in
// are the defaults of Converter.
#pragma once

#include "cache.h"
#include "log.h"
#include "npp_types.h"
#include "pointer_data.h"
#include "transfer.h"

#include <jni.h>
#include <cstdint>
#include <type_traits>

namespace rararu {

constexpr jint BRIDGE_INTERNAL_ERROR = 0x10000001;

struct Converter {
    bool checkNull(JNIEnv*) const { return true; }
    bool convert(JNIEnv*) { return true; }
    bool hold(JNIEnv*) { return true; }
    void unhold(JNIEnv*) {}
    // Completion: ok tells whether every earlier step succeeded; write-backs
    // are made only then, releases always. Answers this step's success.
    bool complete(JNIEnv*, bool) { return true; }
    // Release after a failed conversion.
    void abandon(JNIEnv*) {}
};

// An object parameter, null-tested with its fixed message.
template <class J>
struct ObjectConverter : Converter {
    J object;
    const char* nullMessage;
    ObjectConverter(J o, const char* message) : object(o), nullMessage(message) {}
    bool checkNull(JNIEnv* env) const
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
// argument. A pelora/Pointer holding a native address needs no view below
// level 6, where its view would print nothing: its address is read here with
// the factory's own reads, in the factory's order.
//
// What NPP uses through the pointer, where NPP fixes it, is the demand's
// bytes: a count of the pointed-to elements (a number of planes, a table's
// length, or another argument such as a number of levels). A pointer to
// pointers also wants its offset into a native array of pointers to fall on
// an entry.
template <class P>
struct PointerArg : ObjectConverter<jobject> {
    static constexpr std::uint32_t entrySize =
        std::is_pointer<std::remove_cv_t<std::remove_pointer_t<P>>>::value ? sizeof(void*) : 0;

    ViewSlot view;
    std::uint64_t address = 0;
    Demand demand;
    bool holds = false;

    PointerArg(jobject o, const char* message, const char* parameter, const char* function, std::uint64_t bytes = 0)
        : ObjectConverter(o, message), demand{parameter, function, bytes, entrySize}
    {
    }

    bool convert(JNIEnv* env)
    {
        if (!logEnabled(6) && env->IsInstanceOf(object, Pointer_class)) {
            jlong nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
            if (nativePointer != 0) {
                address = addOffset(static_cast<std::uint64_t>(nativePointer),
                    env->GetLongField(object, Pointer_byteOffset));
                return true;
            }
            if (!createPointerDataWithoutAddress(env, object, view, demand)) {
                return false;
            }
        } else if (!createPointerData(env, object, view, demand)) {
            return false;
        }
        holds = view->holdsArrays();
        if (!holds) {
            address = view->address(env);
        }
        return true;
    }
    bool hold(JNIEnv* env)
    {
        if (!holds) {
            return true;
        }
        if (!view->pinArray(env)) {
            return false;
        }
        address = view->address(env);
        return true;
    }
    void unhold(JNIEnv* env)
    {
        if (holds) {
            view->unpinArray(env, 0);
        }
    }
    bool complete(JNIEnv* env, bool) { return !view || disposePointerData(env, view, 0); }
    void abandon(JNIEnv* env)
    {
        if (view) {
            disposePointerData(env, view, 0);
        }
    }
    P arg() const { return reinterpret_cast<P>(static_cast<std::uintptr_t>(address)); }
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
    bool convert(JNIEnv* env)
    {
        size = readNppiSize(env, object);
        return true;
    }
    NppiSize arg() const { return size; }
};

struct PointArg : ObjectConverter<jobject> {
    NppiPoint point{};
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env)
    {
        point = readNppiPoint(env, object);
        return true;
    }
    NppiPoint arg() const { return point; }
};

struct RectArg : ObjectConverter<jobject> {
    NppiRect rect{};
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env) { return readNppiRect(env, object, &rect); }
    NppiRect arg() const { return rect; }
};

// ComplexParameter: read, passed by value, set back to the values read.
template <class C>
struct ComplexArg : ObjectConverter<jobject> {
    C value{};
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env)
    {
        value = readComplexValue<C>(env, object);
        return true;
    }
    bool complete(JNIEnv* env, bool ok)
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
    E values[N];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env) { return copyFromJavaArray<E>(env, object, values, N); }
    bool complete(JNIEnv* env, bool ok) { return !ok || copyToJavaArray<E>(env, values, object, N); }
    E* arg() { return values; }
};

// ComplexArrayParameter: N complex objects, read in and set back.
template <class C, int N>
struct ComplexArrayArg : ObjectConverter<jobjectArray> {
    C values[N];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env) { return readComplexArray<C>(env, object, values, N); }
    bool complete(JNIEnv* env, bool ok) { return !ok || writeComplexArray<C>(env, values, object, N); }
    C* arg() { return values; }
};

// PointerArrayParameter: N plane addresses, no views, nothing written back.
template <class P, int N>
struct PointerArrayArg : ObjectConverter<jobjectArray> {
    using Element = std::remove_const_t<std::remove_pointer_t<P>>;
    Element planes[N];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env) { return readPointerObjectArray<Element>(env, object, planes, N); }
    P arg() { return planes; }
};

// MatrixParameter: R rows of C elements, read in and written back.
template <class E, int R, int C>
struct MatrixArg : ObjectConverter<jobjectArray> {
    E matrix[R][C];
    using ObjectConverter::ObjectConverter;
    bool convert(JNIEnv* env) { return transferRows<E, R, C, false>(env, object, matrix); }
    bool complete(JNIEnv* env, bool ok) { return !ok || transferRows<E, R, C, true>(env, object, matrix); }
    E (*arg())[C] { return matrix; }
};

// ResultParameter: a native variable set to 0, stored into element 0.
template <class E> struct ResultStore;
template <> struct ResultStore<int> {
    using Array = jintArray;
    static bool store(JNIEnv* env, jintArray a, int v) { return storeIntResult(env, a, 0, v); }
};
template <> struct ResultStore<Npp32u> {
    using Array = jintArray;
    static bool store(JNIEnv* env, jintArray a, Npp32u v) { return storeIntResult(env, a, 0, static_cast<jint>(v)); }
};
template <> struct ResultStore<Npp64s> {
    using Array = jlongArray;
    static bool store(JNIEnv* env, jlongArray a, Npp64s v) { return storeLongResult(env, a, 0, v); }
};
template <> struct ResultStore<Npp64u> {
    using Array = jlongArray;
    static bool store(JNIEnv* env, jlongArray a, Npp64u v) { return storeLongResult(env, a, 0, static_cast<jlong>(v)); }
};
template <> struct ResultStore<Npp64f> {
    using Array = jdoubleArray;
    static bool store(JNIEnv* env, jdoubleArray a, Npp64f v) { return storeDoubleResult(env, a, 0, v); }
};

template <class E>
struct ResultArg : ObjectConverter<typename ResultStore<E>::Array> {
    E value{};
    using ObjectConverter<typename ResultStore<E>::Array>::ObjectConverter;
    bool convert(JNIEnv*)
    {
        value = E{};
        return true;
    }
    bool complete(JNIEnv* env, bool ok) { return !ok || ResultStore<E>::store(env, this->object, value); }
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

template <class Result, class Fn, class... A>
typename Result::Answer run(JNIEnv* env, Result result, Fn fn, const char* trace, A&&... a)
{
    if (!(a.checkNull(env) && ...)) {
        return result.failure();
    }
    logMessage(5, trace, a.traceValue()...);
    if (!(a.convert(env) && ...)) {
        (a.abandon(env), ...);
        return result.failure();
    }
    if (!(a.hold(env) && ...)) {
        (a.unhold(env), ...);
        reportRefusedHold(env);
        (a.abandon(env), ...);
        return result.failure();
    }
    // Holds end before any other JNI call; then every parameter completes in
    // order, write-backs only while every earlier step succeeded.
    auto completeAll = [&] {
        (a.unhold(env), ...);
        bool ok = true;
        ((ok = a.complete(env, ok) && ok), ...);
        return ok;
    };
    if constexpr (std::is_void<typename Result::Answer>::value) {
        fn(a.arg()...);
        completeAll();
    } else {
        auto answer = fn(a.arg()...);
        return result.finish(env, answer, completeAll());
    }
}

} // namespace rararu
