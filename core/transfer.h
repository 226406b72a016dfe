// Moving small values between Java objects and arrays and native storage:
// constants, complex numbers, matrices and host results.
#pragma once

#include "driver.h"
#include "npp_types.h"

#include <jni.h>
#include <cstddef>
#include <cstdint>
#include "hidden.h"

namespace rararu {

extern RARARU_HIDDEN const char* const kArrayTooShort;  // "Array parameter has insufficient size"
// and raiseArrayTooShort (driver.h)
void raiseNullElement(JNIEnv* env);  // "Input array contains 'null' elements"
void raiseNullRow(JNIEnv* env);      // "Array contains 'null' elements"

// elementBytes, getRegion and setRegion (driver.h): the bytes of one native
// element, and the first n elements of a primitive array of the element's
// Java type read into native storage or written from it (the caller has
// checked the array's length).

// A complex object's re and im, read into or set from native storage.
void getComplex(JNIEnv* env, Element e, jobject object, void* into);
void setComplex(JNIEnv* env, Element e, jobject object, const void* from);

// newTypedPointer (driver.h): a new pelora/tavic/TypedPointer holding the
// device address (its byteOffset is 0 from its constructor), or null with an
// exception pending.

} // namespace rararu
