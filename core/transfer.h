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

namespace rararu {

extern const char* const kArrayTooShort;   // "Array parameter has insufficient size"
void raiseArrayTooShort(JNIEnv* env);
void raiseNullElement(JNIEnv* env);        // "Input array contains 'null' elements"
void raiseNullRow(JNIEnv* env);            // "Array contains 'null' elements"

// Copies n elements between a Java primitive array of the element's width
// and native storage; the array is held only for the copy.
template <class E>
bool copyFromJavaArray(JNIEnv* env, jarray array, E* buffer, jsize n)
{
    if (env->GetArrayLength(array) < n) {
        raiseArrayTooShort(env);
        return false;
    }
    void* held = env->GetPrimitiveArrayCritical(array, nullptr);
    if (held == nullptr) {
        reportRefusedHold(env);
        return false;
    }
    std::memcpy(buffer, held, sizeof(E) * static_cast<std::size_t>(n));
    env->ReleasePrimitiveArrayCritical(array, held, JNI_ABORT);
    return true;
}

template <class E>
bool copyToJavaArray(JNIEnv* env, const E* buffer, jarray array, jsize n)
{
    if (env->GetArrayLength(array) < n) {
        raiseArrayTooShort(env);
        return false;
    }
    void* held = env->GetPrimitiveArrayCritical(array, nullptr);
    if (held == nullptr) {
        reportRefusedHold(env);
        return false;
    }
    std::memcpy(held, buffer, sizeof(E) * static_cast<std::size_t>(n));
    env->ReleasePrimitiveArrayCritical(array, held, 0);
    return true;
}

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

// nativePointer, plus byteOffset for a pelora/Pointer; 0 for null.
std::uint64_t addressOfPointerObject(JNIEnv* env, jobject object);

template <class P>
bool readPointerObjectArray(JNIEnv* env, jobjectArray array, P* buffer, jsize n)
{
    return forEachElement(env, array, n, [&](jsize i, jobject e) {
        buffer[i] = reinterpret_cast<P>(static_cast<std::uintptr_t>(addressOfPointerObject(env, e)));
    });
}

// A fixed R x C matrix between a Java array of rows and native row-major
// storage; one row is held at a time, only for its copy.
template <class E, int R, int C, bool toJava>
bool transferRows(JNIEnv* env, jobjectArray rows, E (*matrix)[C])
{
    if (env->GetArrayLength(rows) < R) {
        raiseArrayTooShort(env);
        return false;
    }
    for (jsize i = 0; i < R; i++) {
        jarray row = static_cast<jarray>(env->GetObjectArrayElement(rows, i));
        if (row == nullptr) {
            raiseNullRow(env);
            return false;
        }
        bool ok = toJava ? copyToJavaArray<E>(env, matrix[i], row, C) : copyFromJavaArray<E>(env, row, matrix[i], C);
        env->DeleteLocalRef(row);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The value objects, read field by field; reads of a live object of the
// right class cannot raise.
inline NppiSize readNppiSize(JNIEnv* env, jobject object)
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

// Stores one host result into element index of a Java array.
bool storeIntResult(JNIEnv* env, jintArray array, jsize index, jint value);
bool storeLongResult(JNIEnv* env, jlongArray array, jsize index, jlong value);
bool storeDoubleResult(JNIEnv* env, jdoubleArray array, jsize index, jdouble value);

// A new pelora/tavic/TypedPointer holding the device address, or null with
// an exception pending.
jobject newTypedPointer(JNIEnv* env, std::uint64_t address);
void storeNativePointer(JNIEnv* env, jobject object, std::uint64_t address);

} // namespace rararu
