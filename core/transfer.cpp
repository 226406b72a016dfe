/*
 * Raises the exceptions that refuse short arrays and null entries, and wraps device addresses in
 * new Java objects. A raise only leaves its exception pending, so the caller must still return at
 * once.
 */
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

jobject newTypedPointer(JNIEnv* env, std::uint64_t address)
{
    jobject object = env->NewObject(TypedPointer_class, TypedPointer_init);
    if (object != nullptr) {
        // The cast keeps all 64 bits: an address of 2^63 or above shows as a negative long in
        // Java.
        env->SetLongField(object, NativePointerObject_nativePointer, static_cast<jlong>(address));
    }
    return object;
}

} // namespace rararu
