#include "transfer.h"

#include "cache.h"
#include "log.h"

namespace rararu {

void raiseArrayTooShort(JNIEnv* env)
{
    raiseJavaException(env, RARARU_ARRAY_INDEX_EXCEPTION, RARARU_ARRAY_TOO_SHORT);
}

void raiseNullElement(JNIEnv* env)
{
    raiseJavaException(env, RARARU_NULL_POINTER_EXCEPTION, RARARU_NULL_ELEMENT);
}

void raiseNullRow(JNIEnv* env)
{
    raiseJavaException(env, RARARU_NULL_POINTER_EXCEPTION, RARARU_NULL_ROW);
}

void getRegion(JNIEnv* env, Element e, jarray array, jsize n, void* into)
{
    switch (e) {
    case Element::Byte: env->GetByteArrayRegion(static_cast<jbyteArray>(array), 0, n, static_cast<jbyte*>(into)); break;
    case Element::Short: env->GetShortArrayRegion(static_cast<jshortArray>(array), 0, n, static_cast<jshort*>(into)); break;
    case Element::Int: env->GetIntArrayRegion(static_cast<jintArray>(array), 0, n, static_cast<jint*>(into)); break;
    case Element::Long: env->GetLongArrayRegion(static_cast<jlongArray>(array), 0, n, static_cast<jlong*>(into)); break;
    case Element::Float: env->GetFloatArrayRegion(static_cast<jfloatArray>(array), 0, n, static_cast<jfloat*>(into)); break;
    case Element::Double:
        env->GetDoubleArrayRegion(static_cast<jdoubleArray>(array), 0, n, static_cast<jdouble*>(into));
        break;
    case Element::Complex16s: case Element::Complex32s: case Element::Complex32f:
        break;  // no primitive array: the complexes go through getComplex
    }
}

void setRegion(JNIEnv* env, Element e, jarray array, jsize n, const void* from)
{
    switch (e) {
    case Element::Byte: env->SetByteArrayRegion(static_cast<jbyteArray>(array), 0, n, static_cast<const jbyte*>(from)); break;
    case Element::Short:
        env->SetShortArrayRegion(static_cast<jshortArray>(array), 0, n, static_cast<const jshort*>(from));
        break;
    case Element::Int: env->SetIntArrayRegion(static_cast<jintArray>(array), 0, n, static_cast<const jint*>(from)); break;
    case Element::Long: env->SetLongArrayRegion(static_cast<jlongArray>(array), 0, n, static_cast<const jlong*>(from)); break;
    case Element::Float:
        env->SetFloatArrayRegion(static_cast<jfloatArray>(array), 0, n, static_cast<const jfloat*>(from));
        break;
    case Element::Double:
        env->SetDoubleArrayRegion(static_cast<jdoubleArray>(array), 0, n, static_cast<const jdouble*>(from));
        break;
    case Element::Complex16s: case Element::Complex32s: case Element::Complex32f:
        break;  // no primitive array: the complexes go through setComplex
    }
}

void getComplex(JNIEnv* env, Element e, jobject object, void* into)
{
    switch (e) {
    case Element::Complex16s: {
        auto* c = static_cast<Npp16sc*>(into);
        c->re = env->GetShortField(object, Npp16sc_re);
        c->im = env->GetShortField(object, Npp16sc_im);
        break;
    }
    case Element::Complex32s: {
        auto* c = static_cast<Npp32sc*>(into);
        c->re = env->GetIntField(object, Npp32sc_re);
        c->im = env->GetIntField(object, Npp32sc_im);
        break;
    }
    case Element::Complex32f: {
        auto* c = static_cast<Npp32fc*>(into);
        c->re = env->GetFloatField(object, Npp32fc_re);
        c->im = env->GetFloatField(object, Npp32fc_im);
        break;
    }
    case Element::Byte: case Element::Short: case Element::Int: case Element::Long: case Element::Float:
    case Element::Double:
        break;  // no complex: the primitives go through getRegion
    }
}

void setComplex(JNIEnv* env, Element e, jobject object, const void* from)
{
    switch (e) {
    case Element::Complex16s: {
        auto* c = static_cast<const Npp16sc*>(from);
        env->SetShortField(object, Npp16sc_re, c->re);
        env->SetShortField(object, Npp16sc_im, c->im);
        break;
    }
    case Element::Complex32s: {
        auto* c = static_cast<const Npp32sc*>(from);
        env->SetIntField(object, Npp32sc_re, c->re);
        env->SetIntField(object, Npp32sc_im, c->im);
        break;
    }
    case Element::Complex32f: {
        auto* c = static_cast<const Npp32fc*>(from);
        env->SetFloatField(object, Npp32fc_re, c->re);
        env->SetFloatField(object, Npp32fc_im, c->im);
        break;
    }
    case Element::Byte: case Element::Short: case Element::Int: case Element::Long: case Element::Float:
    case Element::Double:
        break;  // no complex: the primitives go through setRegion
    }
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
