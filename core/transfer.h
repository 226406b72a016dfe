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

// The bytes of one native element.
std::size_t elementBytes(Element e);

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
