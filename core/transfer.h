// Moving small values between Java objects and arrays and native storage:
// constants, complex numbers, matrices and host results.
#pragma once

#include "npp_types.h"

#include <jni.h>
#include <cstddef>
#include <cstdint>

namespace rararu {

// The element types of the array and complex kinds, by their Java side.
enum class Element : std::uint8_t { Byte, Short, Int, Long, Float, Double, Complex16s, Complex32s, Complex32f };

void raiseArrayTooShort(JNIEnv* env);  // RARARU_ARRAY_TOO_SHORT (messages.h)
void raiseNullElement(JNIEnv* env);    // RARARU_NULL_ELEMENT
void raiseNullRow(JNIEnv* env);        // RARARU_NULL_ROW

// The bytes of one native element: of its Java type, or of NPP's complex
// structure. Every element has its case and there is no default, so that an
// element without its size does not compile.
constexpr std::size_t elementBytes(Element e)
{
    switch (e) {
    case Element::Byte: return sizeof(jbyte);
    case Element::Short: return sizeof(jshort);
    case Element::Int: return sizeof(jint);
    case Element::Long: return sizeof(jlong);
    case Element::Float: return sizeof(jfloat);
    case Element::Double: return sizeof(jdouble);
    case Element::Complex16s: return sizeof(Npp16sc);
    case Element::Complex32s: return sizeof(Npp32sc);
    case Element::Complex32f: return sizeof(Npp32fc);
    }
#if defined(__GNUC__)
    __builtin_unreachable();  // an Element is one of the above
#endif
}

// The element of a generated parameter: E, which NPP takes as its type C,
// and whose size tools/gen.py counts as Bytes where it measures a call's
// native storage against maxArrayBytes. It does not compile where the three
// sizes differ, so that the generator's count is the storage the call
// carves.
template <Element E, class C, std::size_t Bytes>
constexpr Element checkedElement()
{
    static_assert(elementBytes(E) == Bytes, "tools/gen.py counts another size for this element");
    static_assert(sizeof(C) == Bytes, "NPP's type differs in size from its element");
    return E;
}

// The first n elements of a primitive array of the element's Java type,
// read into native storage or written from it (the caller has checked the
// array's length).
void getRegion(JNIEnv* env, Element e, jarray array, jsize n, void* into);
void setRegion(JNIEnv* env, Element e, jarray array, jsize n, const void* from);

// A complex object's re and im, read into or set from native storage.
void getComplex(JNIEnv* env, Element e, jobject object, void* into);
void setComplex(JNIEnv* env, Element e, jobject object, const void* from);

// A new pelora/tavic/TypedPointer holding the device address (its
// byteOffset is 0 from its constructor), or null with an exception pending.
jobject newTypedPointer(JNIEnv* env, std::uint64_t address);

} // namespace rararu
