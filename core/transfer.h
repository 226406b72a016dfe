// Moving small values between Java objects and arrays and native storage:
// constants, complex numbers, plane addresses, matrices and host results.
#pragma once

#include "cache.h"
#include "log.h"
#include "npp_types.h"
#include "pointer_data.h"

#include <jni.h>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "hidden.h"

namespace rararu {

extern RARARU_HIDDEN const char* const kArrayTooShort;   // "Array parameter has insufficient size"
void raiseArrayTooShort(JNIEnv* env);
void raiseNullElement(JNIEnv* env);        // "Input array contains 'null' elements"
void raiseNullRow(JNIEnv* env);            // "Array contains 'null' elements"

// The Java primitive array of an element type (by width, integral or
// floating point), read and written by regions: the first n elements
// between the array and native storage.
template <class E, std::size_t = sizeof(E), bool = std::is_floating_point<E>::value>
struct JavaRegion;

#define RARARU_JAVA_REGION(size, floating, Type, JType)                                                 \
    template <class E>                                                                                \
    struct JavaRegion<E, size, floating> {                                                            \
        static void get(JNIEnv* env, jarray array, jsize n, E* buffer)                                \
        {                                                                                             \
            env->Get##Type##ArrayRegion(static_cast<JType##Array>(array), 0, n, reinterpret_cast<JType*>(buffer)); \
        }                                                                                             \
        static void set(JNIEnv* env, jarray array, jsize n, const E* buffer)                          \
        {                                                                                             \
            env->Set##Type##ArrayRegion(static_cast<JType##Array>(array), 0, n,                       \
                reinterpret_cast<const JType*>(buffer));                                              \
        }                                                                                             \
    };
RARARU_JAVA_REGION(1, false, Byte, jbyte)
RARARU_JAVA_REGION(2, false, Short, jshort)
RARARU_JAVA_REGION(4, false, Int, jint)
RARARU_JAVA_REGION(8, false, Long, jlong)
RARARU_JAVA_REGION(4, true, Float, jfloat)
RARARU_JAVA_REGION(8, true, Double, jdouble)
#undef RARARU_JAVA_REGION

// Field access of the three complex classes.
template <class C> struct ComplexFields;
template <> struct ComplexFields<Npp16sc> {
    static Npp16sc read(JNIEnv* env, jobject o)
    {
        return {env->GetShortField(o, Npp16sc_re), env->GetShortField(o, Npp16sc_im)};
    }
    static void write(JNIEnv* env, jobject o, const Npp16sc& v)
    {
        env->SetShortField(o, Npp16sc_re, v.re);
        env->SetShortField(o, Npp16sc_im, v.im);
    }
};
template <> struct ComplexFields<Npp32sc> {
    static Npp32sc read(JNIEnv* env, jobject o)
    {
        return {env->GetIntField(o, Npp32sc_re), env->GetIntField(o, Npp32sc_im)};
    }
    static void write(JNIEnv* env, jobject o, const Npp32sc& v)
    {
        env->SetIntField(o, Npp32sc_re, v.re);
        env->SetIntField(o, Npp32sc_im, v.im);
    }
};
template <> struct ComplexFields<Npp32fc> {
    static Npp32fc read(JNIEnv* env, jobject o)
    {
        return {env->GetFloatField(o, Npp32fc_re), env->GetFloatField(o, Npp32fc_im)};
    }
    static void write(JNIEnv* env, jobject o, const Npp32fc& v)
    {
        env->SetFloatField(o, Npp32fc_re, v.re);
        env->SetFloatField(o, Npp32fc_im, v.im);
    }
};

template <class C>
C readComplexValue(JNIEnv* env, jobject object)
{
    return ComplexFields<C>::read(env, object);
}

template <class C>
void writeComplexValue(JNIEnv* env, jobject object, const C& value)
{
    ComplexFields<C>::write(env, object, value);
}

// Visits the first n elements of an object array in index order, refusing a
// short array and null elements; each element's local reference is dropped
// after its visit.
template <class Visit>
bool forEachElement(JNIEnv* env, jobjectArray array, jsize n, Visit visit)
{
    if (env->GetArrayLength(array) < n) {
        raiseArrayTooShort(env);
        return false;
    }
    for (jsize i = 0; i < n; i++) {
        jobject element = env->GetObjectArrayElement(array, i);
        if (element == nullptr) {
            raiseNullElement(env);
            return false;
        }
        visit(i, element);
        env->DeleteLocalRef(element);
    }
    return true;
}

template <class C>
bool readComplexArray(JNIEnv* env, jobjectArray array, C* buffer, jsize n)
{
    return forEachElement(env, array, n, [&](jsize i, jobject e) { buffer[i] = ComplexFields<C>::read(env, e); });
}

template <class C>
bool writeComplexArray(JNIEnv* env, const C* buffer, jobjectArray array, jsize n)
{
    return forEachElement(env, array, n, [&](jsize i, jobject e) { ComplexFields<C>::write(env, e, buffer[i]); });
}

// The value objects, read field by field; reads of a live object of the
// right class cannot raise.
RARARU_INLINE NppiSize readNppiSize(JNIEnv* env, jobject object)
{
    NppiSize size;
    size.width = env->GetIntField(object, NppiSize_width);
    size.height = env->GetIntField(object, NppiSize_height);
    return size;
}

inline NppiPoint readNppiPoint(JNIEnv* env, jobject object)
{
    NppiPoint point;
    point.x = env->GetIntField(object, NppiPoint_x);
    point.y = env->GetIntField(object, NppiPoint_y);
    return point;
}

inline bool readNppiRect(JNIEnv* env, jobject object, NppiRect* rect)
{
    rect->x = env->GetIntField(object, NppiRect_x);
    rect->y = env->GetIntField(object, NppiRect_y);
    rect->width = env->GetIntField(object, NppiRect_width);
    rect->height = env->GetIntField(object, NppiRect_height);
    return true;
}

// A new pelora/tavic/TypedPointer holding the device address (its
// byteOffset is 0 from its constructor), or null with an exception pending.
jobject newTypedPointer(JNIEnv* env, std::uint64_t address);

} // namespace rararu
