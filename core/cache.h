// Class, field and method identifiers, resolved once by JNI_OnLoad and only
// read afterwards.
#pragma once

#include <jni.h>
#include <cstdint>

namespace rararu {

// The java.nio buffer classes with the size of their elements, for
// measuring a buffer's memory in bytes.
struct BufferClass {
    const char* name;
    std::uint32_t elementSize;
    jclass cls;
};
constexpr int bufferClassCount = 7;
extern BufferClass bufferClasses[bufferClassCount];

extern jmethodID String_getBytes;
extern jmethodID Object_getClass;
extern jmethodID Class_getComponentType;
extern jmethodID Class_newInstance;
extern jmethodID Buffer_isDirect;
extern jmethodID Buffer_hasArray;
extern jmethodID Buffer_array;
extern jfieldID NativePointerObject_nativePointer;
extern jclass Pointer_class;
extern jfieldID Pointer_buffer;
extern jfieldID Pointer_pointers;
extern jfieldID Pointer_byteOffset;
extern jmethodID TypedPointer_init;
extern jclass TypedPointer_class;
extern jfieldID cuComplex_x;
extern jfieldID cuComplex_y;
extern jfieldID cuDoubleComplex_x;
extern jfieldID cuDoubleComplex_y;
extern jfieldID NppiPoint_x;
extern jfieldID NppiPoint_y;
extern jfieldID NppiSize_width;
extern jfieldID NppiSize_height;
extern jfieldID NppiRect_x;
extern jfieldID NppiRect_y;
extern jfieldID NppiRect_width;
extern jfieldID NppiRect_height;
extern jfieldID Npp16sc_re;
extern jfieldID Npp16sc_im;
extern jfieldID Npp32sc_re;
extern jfieldID Npp32sc_im;
extern jfieldID Npp64sc_re;
extern jfieldID Npp64sc_im;
extern jfieldID Npp32fc_re;
extern jfieldID Npp32fc_im;
extern jfieldID Npp64fc_re;
extern jfieldID Npp64fc_im;

bool findClassLogged(JNIEnv* env, jclass* target, const char* name);
bool findFieldLogged(JNIEnv* env, jclass cls, jfieldID* target, const char* name, const char* signature);
bool findMethodLogged(JNIEnv* env, jclass cls, jmethodID* target, const char* name, const char* signature);

jint cacheStringIds(JNIEnv* env);
jint cachePointerIds(JNIEnv* env);

} // namespace rararu
