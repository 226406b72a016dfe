/*
 * Looks up the Java classes, methods and fields by name once, while the JVM loads the library, and
 * keeps the results in globals. JNI_OnLoad drives it through a chain of cache functions that stops
 * at the first failed lookup and then refuses the load. Method and field IDs are stored as they
 * come, while classes that must outlive the load are stored as global references. The lookups go
 * through local references that are released as soon as a class's members are resolved.
 */
#include "cache.h"

#include "log.h"

namespace rararu {

jmethodID String_getBytes;
jmethodID Object_getClass;
jmethodID Class_getComponentType;
jmethodID Class_newInstance;
jmethodID Buffer_isDirect;
jmethodID Buffer_hasArray;
jmethodID Buffer_array;
jfieldID NativePointerObject_nativePointer;
// A global reference made in cachePointerIds; a local one would die when JNI_OnLoad returns.
jclass Pointer_class;
jfieldID Pointer_buffer;
jfieldID Pointer_pointers;
jfieldID Pointer_byteOffset;
// Belongs with TypedPointer_class: creating an object through JNI takes both the class and its
// constructor's ID.
jmethodID TypedPointer_init;
jclass TypedPointer_class;
jfieldID cuComplex_x;
jfieldID cuComplex_y;
jfieldID cuDoubleComplex_x;
jfieldID cuDoubleComplex_y;
jfieldID NppiPoint_x;
jfieldID NppiPoint_y;
jfieldID NppiSize_width;
jfieldID NppiSize_height;
jfieldID NppiRect_x;
jfieldID NppiRect_y;
jfieldID NppiRect_width;
jfieldID NppiRect_height;
jfieldID Npp16sc_re;
jfieldID Npp16sc_im;
jfieldID Npp32sc_re;
jfieldID Npp32sc_im;
jfieldID Npp64sc_re;
jfieldID Npp64sc_im;
jfieldID Npp32fc_re;
jfieldID Npp32fc_im;
jfieldID Npp64fc_re;
jfieldID Npp64fc_im;

// Each row holds a class name, the size of one element in bytes (a double takes 8, a char 2) and a
// class reference that stays null until cacheBufferClasses fills it. The row count must equal
// bufferClassCount: a larger count would add zeroed rows, whose null name would go to FindClass.
BufferClass bufferClasses[bufferClassCount] = {
    {"java/nio/ByteBuffer", 1, nullptr}, {"java/nio/FloatBuffer", 4, nullptr},
    {"java/nio/IntBuffer", 4, nullptr}, {"java/nio/ShortBuffer", 2, nullptr},
    {"java/nio/CharBuffer", 2, nullptr}, {"java/nio/DoubleBuffer", 8, nullptr},
    {"java/nio/LongBuffer", 8, nullptr},
};

// On success the caller owns a local reference in target. On failure target is null and the JVM
// has an exception pending, so the caller must give up rather than go on with further lookups.
bool findClassLogged(JNIEnv* env, jclass* target, const char* name)
{
    *target = env->FindClass(name);
    if (*target == nullptr) {
        logMessage(1, RARARU_LOG_NO_CLASS, name);
        return false;
    }
    return true;
}

// The signature is the JNI type code and must match the Java declaration exactly: a long field is
// "J", and asking for it as "I" fails just as a wrong name does.
bool findFieldLogged(JNIEnv* env, jclass cls, jfieldID* target, const char* name, const char* signature)
{
    *target = env->GetFieldID(cls, name, signature);
    if (*target == nullptr) {
        logMessage(1, RARARU_LOG_NO_FIELD, name);
        return false;
    }
    return true;
}

bool findMethodLogged(JNIEnv* env, jclass cls, jmethodID* target, const char* name, const char* signature)
{
    *target = env->GetMethodID(cls, name, signature);
    if (*target == nullptr) {
        logMessage(1, RARARU_LOG_NO_METHOD, name);
        return false;
    }
    return true;
}

namespace {

// Local class references are dropped as soon as their members are resolved.
struct LocalClass {
    JNIEnv* env;
    jclass cls = nullptr;
    explicit LocalClass(JNIEnv* e) : env(e) {}
    ~LocalClass() { env->DeleteLocalRef(cls); }
};

struct FieldRow {
    jfieldID* target;
    const char* name;
    const char* signature;
};

// Resolves two fields of one class. The && chain matters: the field lookups need the class found
// before them, and nothing may be looked up after a failure.
bool cacheValueClass(JNIEnv* env, const char* className, FieldRow first, FieldRow second)
{
    LocalClass c(env);
    return findClassLogged(env, &c.cls, className)
        && findFieldLogged(env, c.cls, first.target, first.name, first.signature)
        && findFieldLogged(env, c.cls, second.target, second.name, second.signature);
}

bool cacheTypedPointer(JNIEnv* env)
{
    const char* name = "pelora/tavic/TypedPointer";
    LocalClass c(env);
    if (!findClassLogged(env, &c.cls, name) || !findMethodLogged(env, c.cls, &TypedPointer_init, "<init>", "()V")) {
        return false;
    }
    // The local reference goes away with c at the end of this function, so the class is kept
    // through a global one. NewGlobalRef gives null when memory runs out.
    TypedPointer_class = static_cast<jclass>(env->NewGlobalRef(c.cls));
    if (TypedPointer_class == nullptr) {
        logMessage(1, RARARU_LOG_NO_CLASS_REFERENCE, name);
        return false;
    }
    return true;
}

bool cacheBufferClasses(JNIEnv* env)
{
    for (BufferClass& b : bufferClasses) {
        LocalClass c(env);
        if (!findClassLogged(env, &c.cls, b.name)) {
            return false;
        }
        b.cls = static_cast<jclass>(env->NewGlobalRef(c.cls));
        if (b.cls == nullptr) {
            logMessage(1, RARARU_LOG_NO_CLASS_REFERENCE, b.name);
            return false;
        }
    }
    return true;
}

bool cacheValueClasses(JNIEnv* env)
{
    return cacheValueClass(env, "pelora/cuComplex", {&cuComplex_x, "x", "F"}, {&cuComplex_y, "y", "F"})
        && cacheValueClass(env, "pelora/cuDoubleComplex", {&cuDoubleComplex_x, "x", "D"}, {&cuDoubleComplex_y, "y", "D"})
        && cacheValueClass(env, "pelora/tavic/NppiPoint", {&NppiPoint_x, "x", "I"}, {&NppiPoint_y, "y", "I"})
        && cacheValueClass(env, "pelora/tavic/NppiSize", {&NppiSize_width, "width", "I"}, {&NppiSize_height, "height", "I"})
        && [&] {
               LocalClass c(env);
               return findClassLogged(env, &c.cls, "pelora/tavic/NppiRect")
                   && findFieldLogged(env, c.cls, &NppiRect_x, "x", "I")
                   && findFieldLogged(env, c.cls, &NppiRect_y, "y", "I")
                   && findFieldLogged(env, c.cls, &NppiRect_width, "width", "I")
                   && findFieldLogged(env, c.cls, &NppiRect_height, "height", "I");
           }()
        && cacheValueClass(env, "pelora/tavic/types/Npp16sc", {&Npp16sc_re, "re", "S"}, {&Npp16sc_im, "im", "S"})
        && cacheValueClass(env, "pelora/tavic/types/Npp32sc", {&Npp32sc_re, "re", "I"}, {&Npp32sc_im, "im", "I"})
        && cacheValueClass(env, "pelora/tavic/types/Npp64sc", {&Npp64sc_re, "re", "J"}, {&Npp64sc_im, "im", "J"})
        && cacheValueClass(env, "pelora/tavic/types/Npp32fc", {&Npp32fc_re, "re", "F"}, {&Npp32fc_im, "im", "F"})
        && cacheValueClass(env, "pelora/tavic/types/Npp64fc", {&Npp64fc_re, "re", "D"}, {&Npp64fc_im, "im", "D"});
}

} // namespace

// Success is JNI_VERSION_1_4 and failure -1, both nonzero, so the result must be compared with -1
// and not tested as a bool.
jint cacheStringIds(JNIEnv* env)
{
    const char* name = "java/lang/String";
    LocalClass c(env);
    c.cls = env->FindClass(name);
    if (c.cls == nullptr) {
        logMessage(1, RARARU_LOG_NO_CLASS, name);
        return -1;
    }
    String_getBytes = env->GetMethodID(c.cls, "getBytes", "()[B");
    if (String_getBytes == nullptr) {
        logMessage(1, RARARU_LOG_NO_METHOD, "getBytes");
        return -1;
    }
    return JNI_VERSION_1_4;
}

jint cachePointerIds(JNIEnv* env)
{
    {
        LocalClass c(env);
        if (!findClassLogged(env, &c.cls, "java/lang/Object")
            || !findMethodLogged(env, c.cls, &Object_getClass, "getClass", "()Ljava/lang/Class;")) {
            return -1;
        }
    }
    {
        LocalClass c(env);
        if (!findClassLogged(env, &c.cls, "java/lang/Class")
            || !findMethodLogged(env, c.cls, &Class_getComponentType, "getComponentType", "()Ljava/lang/Class;")
            || !findMethodLogged(env, c.cls, &Class_newInstance, "newInstance", "()Ljava/lang/Object;")) {
            return -1;
        }
    }
    {
        // Looked up on the base class, these IDs work for every buffer type through virtual
        // dispatch. That is also why array is declared to return Object here, although
        // ByteBuffer's own version returns byte[].
        LocalClass c(env);
        if (!findClassLogged(env, &c.cls, "java/nio/Buffer")
            || !findMethodLogged(env, c.cls, &Buffer_isDirect, "isDirect", "()Z")
            || !findMethodLogged(env, c.cls, &Buffer_hasArray, "hasArray", "()Z")
            || !findMethodLogged(env, c.cls, &Buffer_array, "array", "()Ljava/lang/Object;")) {
            return -1;
        }
    }
    {
        LocalClass c(env);
        if (!findClassLogged(env, &c.cls, "pelora/NativePointerObject")
            || !findFieldLogged(env, c.cls, &NativePointerObject_nativePointer, "nativePointer", "J")) {
            return -1;
        }
    }
    LocalClass c(env);
    if (!findClassLogged(env, &c.cls, "pelora/Pointer")) {
        return -1;
    }
    Pointer_class = static_cast<jclass>(env->NewGlobalRef(c.cls));
    if (Pointer_class == nullptr) {
        return -1;
    }
    if (!findFieldLogged(env, c.cls, &Pointer_buffer, "buffer", "Ljava/nio/Buffer;")
        || !findFieldLogged(env, c.cls, &Pointer_pointers, "pointers", "[Lpelora/NativePointerObject;")
        || !findFieldLogged(env, c.cls, &Pointer_byteOffset, "byteOffset", "J")) {
        return -1;
    }
    return JNI_VERSION_1_4;
}

} // namespace rararu

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    using namespace rararu;
    JNIEnv* env = nullptr;
    // GetEnv fails if the thread isn't attached or the JVM doesn't support this JNI version.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
        return -1;
    }
    logMessage(5, RARARU_LOG_LOADING);
    if (cacheStringIds(env) == -1 || cachePointerIds(env) == -1) {
        return -1;
    }
    // These helpers return bool, unlike the two above. No group reads what another has stored, but
    // each must succeed before the load is accepted.
    if (!cacheTypedPointer(env) || !cacheValueClasses(env) || !cacheBufferClasses(env)) {
        return -1;
    }
    // Tells the JVM which JNI version the library needs; the -1 of the failure paths is no valid
    // version, so the JVM rejects the library.
    return JNI_VERSION_1_4;
}
