// Class, field and method identifiers, resolved once by JNI_OnLoad and only
// read afterwards. JNI_OnLoad looks them up in a fixed order (cache.cpp:
// String, Object, Class, Buffer, NativePointerObject, Pointer, TypedPointer,
// the value classes, the buffer classes), and the first class or member it
// cannot find fails the load (with its line at level 1), so that a rararu.jar
// that does not match the library is refused at load, not at a call.
#pragma once

#include <jni.h>
#include <cstdint>
#include "hidden.h"

namespace rararu {

// The java.nio buffer classes with the size of their elements, for
// measuring a buffer's memory in bytes.
struct BufferClass {
    // Written with slashes, as FindClass expects, and not with the dots of Java source.
    const char* name;
    std::uint32_t elementSize;
    // A global reference once loading has succeeded, usable from any thread and in later native
    // calls; null before that.
    jclass cls;
};
// Must match the number of rows in the table in cache.cpp.
constexpr int bufferClassCount = 7;
extern RARARU_HIDDEN BufferClass bufferClasses[bufferClassCount];

// Looked up so that loading fails, in the load order, when one of these
// members is missing: the library must bind them at load. Nothing reads
// them afterwards.
extern RARARU_HIDDEN jmethodID String_getBytes;
extern RARARU_HIDDEN jmethodID Object_getClass;
extern RARARU_HIDDEN jmethodID Class_getComponentType;
extern RARARU_HIDDEN jmethodID Class_newInstance;
extern RARARU_HIDDEN jmethodID Buffer_isDirect;
extern RARARU_HIDDEN jmethodID Buffer_hasArray;
extern RARARU_HIDDEN jmethodID Buffer_array;
extern RARARU_HIDDEN jfieldID NativePointerObject_nativePointer;
// A global reference, as is TypedPointer_class. The other class objects looked up for the IDs here
// are not kept, apart from those in bufferClasses.
extern RARARU_HIDDEN jclass Pointer_class;
extern RARARU_HIDDEN jfieldID Pointer_buffer;
extern RARARU_HIDDEN jfieldID Pointer_pointers;
// A Java long, so it is read with GetLongField, like nativePointer.
extern RARARU_HIDDEN jfieldID Pointer_byteOffset;
extern RARARU_HIDDEN jmethodID TypedPointer_init;
extern RARARU_HIDDEN jclass TypedPointer_class;
// Looked up so that loading fails, in the load order, when pelora/cuComplex
// or pelora/cuDoubleComplex or one of their fields is missing: the library
// must bind them at load. Nothing reads them afterwards (no wrapper takes
// these types).
extern RARARU_HIDDEN jfieldID cuComplex_x;
extern RARARU_HIDDEN jfieldID cuComplex_y;
extern RARARU_HIDDEN jfieldID cuDoubleComplex_x;
extern RARARU_HIDDEN jfieldID cuDoubleComplex_y;
extern RARARU_HIDDEN jfieldID NppiPoint_x;
extern RARARU_HIDDEN jfieldID NppiPoint_y;
extern RARARU_HIDDEN jfieldID NppiSize_width;
extern RARARU_HIDDEN jfieldID NppiSize_height;
extern RARARU_HIDDEN jfieldID NppiRect_x;
extern RARARU_HIDDEN jfieldID NppiRect_y;
extern RARARU_HIDDEN jfieldID NppiRect_width;
extern RARARU_HIDDEN jfieldID NppiRect_height;
extern RARARU_HIDDEN jfieldID Npp16sc_re;
extern RARARU_HIDDEN jfieldID Npp16sc_im;
extern RARARU_HIDDEN jfieldID Npp32sc_re;
extern RARARU_HIDDEN jfieldID Npp32sc_im;
// Looked up so that loading fails, in the load order, when
// pelora/tavic/types/Npp64sc or one of its fields is missing: the library
// must bind them at load. Nothing reads them afterwards (no wrapper takes
// Npp64sc).
extern RARARU_HIDDEN jfieldID Npp64sc_re;
extern RARARU_HIDDEN jfieldID Npp64sc_im;
extern RARARU_HIDDEN jfieldID Npp32fc_re;
extern RARARU_HIDDEN jfieldID Npp32fc_im;
// Looked up so that loading fails, in the load order, when
// pelora/tavic/types/Npp64fc or one of its fields is missing: the library
// must bind them at load. Nothing reads them afterwards (no wrapper takes
// Npp64fc).
extern RARARU_HIDDEN jfieldID Npp64fc_re;
extern RARARU_HIDDEN jfieldID Npp64fc_im;

// These three return false after logging the name that was not found, and leave the Java exception
// pending. Make no further lookup after a false result.
bool findClassLogged(JNIEnv* env, jclass* target, const char* name);
bool findFieldLogged(JNIEnv* env, jclass cls, jfieldID* target, const char* name, const char* signature);
bool findMethodLogged(JNIEnv* env, jclass cls, jmethodID* target, const char* name, const char* signature);

// Both return JNI_VERSION_1_4 on success and -1 on failure, so test for -1: either result would
// count as true in a condition.
jint cacheStringIds(JNIEnv* env);
jint cachePointerIds(JNIEnv* env);

} // namespace rararu
