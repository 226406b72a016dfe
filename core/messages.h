// The library's messages and log lines: the one copy of their texts, used by
// the library and by what is built beside it to give Java exactly what the
// library gives (the benchmark's floors and its compact binding).
//
// Each is a string literal, so that the compiler puts a message of one
// parameter of one function together: RARARU_NULL_PARAMETER("pData",
// "nppiFree") is the one literal "Parameter 'pData' is null for nppiFree",
// and RARARU_NULL_PARAMETER("%s", "%s") the format the library fills in at
// run time. A trace line's format is each wrapper's own: tools/gen.py writes
// it into the wrapper and into the catalog (build/generated/catalog.txt).
#pragma once

// --- the classes of the exceptions raised (JNI form) --------------------------

#define RARARU_NULL_POINTER_EXCEPTION "java/lang/NullPointerException"
#define RARARU_ILLEGAL_ARGUMENT_EXCEPTION "java/lang/IllegalArgumentException"
#define RARARU_ARRAY_INDEX_EXCEPTION "java/lang/ArrayIndexOutOfBoundsException"
#define RARARU_OUT_OF_MEMORY_ERROR "java/lang/OutOfMemoryError"

// --- the exceptions' messages -----------------------------------------------------

// NullPointerException: an object parameter is null.
#define RARARU_NULL_PARAMETER(parameter, function) "Parameter '" parameter "' is null for " function
// IllegalArgumentException: a pointer parameter's memory cannot be passed;
// the cause is one of the three below.
#define RARARU_REFUSED_PARAMETER(parameter, cause, function) "Parameter '" parameter "' " cause " for " function
#define RARARU_OFFSET_OUTSIDE "has a byte offset outside its memory"
#define RARARU_OFFSET_MISALIGNED "has a byte offset that is not a multiple of the pointer size"
#define RARARU_TOO_SMALL "is too small"

// ArrayIndexOutOfBoundsException: an array shorter than NPP's count.
#define RARARU_ARRAY_TOO_SHORT "Array parameter has insufficient size"
// NullPointerException: a null element of an object array read (complex
// numbers, pointers), a null row of a matrix, and a null element of a
// pointer array where NPP left an address.
#define RARARU_NULL_ELEMENT "Input array contains 'null' elements"
#define RARARU_NULL_ROW "Array contains 'null' elements"
#define RARARU_POINTER_TO_NULL "Pointer pointing to NULL value"

// IllegalArgumentException: a buffer that gives no memory, pointer arrays
// that nest too deeply.
#define RARARU_NO_DIRECT_ADDRESS "Failed to obtain direct buffer address"
#define RARARU_NEITHER_DIRECT_NOR_ARRAY "Buffer is neither direct nor has an array"
#define RARARU_NESTED_TOO_DEEPLY "Pointer arrays nested too deeply (an array that contains itself?)"

// OutOfMemoryError: what the JVM refused.
#define RARARU_NO_BUFFER_REFERENCE "Out of memory while creating buffer reference"
#define RARARU_NO_ARRAY_REFERENCE "Out of memory while creating array reference"
#define RARARU_NO_GLOBAL_REFERENCE "Out of memory while creating global reference for pointer data"
#define RARARU_NO_POINTER_ARRAY "Out of memory while initializing pointer array"
#define RARARU_NO_HOLD "Out of memory while holding a Java array"

// --- the log lines -----------------------------------------------------------------

// Level 1: the load, and a buffer that gives no memory.
#define RARARU_LOG_NO_CLASS "Failed to access class '%s'\n"
#define RARARU_LOG_NO_FIELD "Failed to access field '%s'\n"
#define RARARU_LOG_NO_METHOD "Failed to access method '%s'\n"
#define RARARU_LOG_NO_CLASS_REFERENCE "Failed to create reference to class %s\n"
#define RARARU_LOG_NEITHER_DIRECT_NOR_ARRAY RARARU_NEITHER_DIRECT_NOR_ARRAY "\n"

// Level 5: the load banner (each call's trace line is its wrapper's).
#define RARARU_LOG_LOADING "Initializing Rararu\n"

// Level 6: each pointer's view, made and released.
#define RARARU_LOG_POINTER "Initializing pointer data for Java NativePointerObject %p\n"
#define RARARU_LOG_NATIVE_POINTER "Initializing NativePointerData\n"
#define RARARU_LOG_OBJECT_POINTER "Initializing NativePointerObjectPointerData\n"
#define RARARU_LOG_DIRECT_BUFFER "Initializing DirectBufferPointerData\n"
#define RARARU_LOG_ARRAY_BUFFER "Initializing ArrayBufferPointerData\n"
#define RARARU_LOG_POINTER_ARRAY "Initializing PointersArrayPointerData\n"
#define RARARU_LOG_RELEASE_NATIVE_POINTER "Releasing NativePointerData\n"
#define RARARU_LOG_RELEASE_OBJECT_POINTER "Releasing NativePointerObjectPointerData\n"
#define RARARU_LOG_RELEASE_DIRECT_BUFFER "Releasing DirectBufferPointerData\n"
#define RARARU_LOG_RELEASE_ARRAY_BUFFER "Releasing ArrayBufferPointerData\n"
#define RARARU_LOG_RELEASE_POINTER_ARRAY "Releasing PointersArrayPointerData\n"
