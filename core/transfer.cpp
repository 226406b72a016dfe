#include "transfer.h"

namespace rararu {

const char* const kArrayTooShort = "Array parameter has insufficient size";

void raiseArrayTooShort(JNIEnv* env)
{
    raiseJavaException(env, "java/lang/ArrayIndexOutOfBoundsException", kArrayTooShort);
}

void raiseNullElement(JNIEnv* env)
{
    raiseJavaException(env, "java/lang/NullPointerException", "Input array contains 'null' elements");
}

void raiseNullRow(JNIEnv* env)
{
    raiseJavaException(env, "java/lang/NullPointerException", "Array contains 'null' elements");
}

std::uint64_t addressOfPointerObject(JNIEnv* env, jobject object)
{
    if (object == nullptr) {
        return 0;
    }
    auto address = static_cast<std::uint64_t>(env->GetLongField(object, NativePointerObject_nativePointer));
    if (env->IsInstanceOf(object, Pointer_class)) {
        address = addOffset(address, env->GetLongField(object, Pointer_byteOffset));
    }
    return address;
}

namespace {

template <class E>
bool storeResult(JNIEnv* env, jarray array, jsize index, E value)
{
    if (array == nullptr) {
        return true;
    }
    if (env->GetArrayLength(array) <= index) {
        raiseArrayTooShort(env);
        return false;
    }
    auto* held = static_cast<E*>(env->GetPrimitiveArrayCritical(array, nullptr));
    if (held == nullptr) {
        reportRefusedHold(env);
        return false;
    }
    held[index] = value;
    env->ReleasePrimitiveArrayCritical(array, held, 0);
    return true;
}

} // namespace

bool storeIntResult(JNIEnv* env, jintArray array, jsize index, jint value)
{
    return storeResult(env, array, index, value);
}

bool storeLongResult(JNIEnv* env, jlongArray array, jsize index, jlong value)
{
    return storeResult(env, array, index, value);
}

bool storeDoubleResult(JNIEnv* env, jdoubleArray array, jsize index, jdouble value)
{
    return storeResult(env, array, index, value);
}

jobject newTypedPointer(JNIEnv* env, std::uint64_t address)
{
    jobject object = env->NewObject(TypedPointer_class, TypedPointer_init);
    if (env->ExceptionCheck()) {
        env->DeleteLocalRef(object);
        return nullptr;
    }
    storeNativePointer(env, object, address);
    return object;
}

void storeNativePointer(JNIEnv* env, jobject object, std::uint64_t address)
{
    if (object == nullptr) {
        return;
    }
    env->SetLongField(object, NativePointerObject_nativePointer, static_cast<jlong>(address));
    env->SetLongField(object, Pointer_byteOffset, 0);
}

} // namespace rararu
