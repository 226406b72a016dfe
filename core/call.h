// What a wrapper is, as data, and the one path every wrapper call runs.
//
// A generated export packs its Java arguments into an array of jvalue and
// hands them, with its Wrapper, to one of the call functions below. The
// Wrapper names the NPP function, describes each parameter (its kind, name,
// element type and counts, what NPP uses behind a pointer), and carries two
// small functions of the export's own: the trace line, with the export's
// format, and the NPP call, which takes the converted arguments in NPP's
// types. Everything else is the shared path in call.cpp.
#pragma once

#include "npp_types.h"

#include <jni.h>
#include <cstdint>

namespace rararu {

constexpr jint BRIDGE_INTERNAL_ERROR = 0x10000001;

// The parameter kinds. The seven scalar kinds (steps, ints, enumerations,
// bytes, shorts, floats, doubles) reach NPP from their jvalue as they are,
// so the shared path sees them as one.
enum class Kind : std::uint8_t {
    Scalar,
    Pointer,    // a pelora pointer object, through its view
    Size,       // NppiSize by value
    Point,      // NppiPoint by value
    Rect,       // NppiRect by value
    Complex,    // one complex constant by value, set back afterwards
    Values,     // n elements of a primitive array, copied in and back
    Complexes,  // n complex objects, read in and set back
    Pointers,   // n pointer objects' addresses, nothing written back
    Matrix,     // rows x cols of a 2-D array, copied in and back
    Result,     // one host result stored into element 0
};

// The element types of the array and complex kinds, by their Java side.
enum class Element : std::uint8_t { Byte, Short, Int, Long, Float, Double, Complex16s, Complex32s, Complex32f };

struct Param {
    const char* name;
    Kind kind;
    Element element;
    // Values, Complexes, Pointers: the count n in cols; Matrix: rows x cols.
    std::uint8_t rows;
    std::uint8_t cols;
    // Pointer: what NPP reads or writes from the address on, usesCount
    // elements of elementBytes each, or as many as the int parameter at
    // usesParam says (-1: a fixed count; no elements at all: nothing fixed).
    std::int8_t usesParam;
    // Pointer to pointers: the size of an entry.
    std::uint8_t entrySize;
    std::uint32_t usesCount;
    std::uint32_t elementBytes;
};

// One converted argument, as NPP takes it: an address (of a view, or of
// the call's own storage for the array kinds) or a structure by value.
union Native {
    void* p;
    NppiSize size;
    NppiPoint point;
    NppiRect rect;
    Npp16sc c16s;
    Npp32sc c32s;
    Npp32fc c32f;
};

// The trace line, given the Java arguments.
using TraceLine = void (*)(const jvalue* java);
// The NPP call: what NPP answered (its status, or an allocated address).
using NppCall = std::int64_t (*)(const jvalue* java, const Native* native);

struct Wrapper {
    const char* function;
    const Param* params;
    int count;
    TraceLine trace;
    NppCall call;
};

// The most parameters a wrapper has, and the bytes of native storage its
// array kinds take in all (the generator checks both).
constexpr int maxParameters = 24;
constexpr int maxArrayBytes = 512;

jint callStatus(JNIEnv* env, const Wrapper& w, const jvalue* java);
// An allocation: a new TypedPointer holding the address, or null; an image
// that cannot be handed to Java is given back through release.
jobject callTypedPointer(JNIEnv* env, const Wrapper& w, const jvalue* java, void (NPP_API* release)(void*));
void callNoResult(JNIEnv* env, const Wrapper& w, const jvalue* java);

// The trace line's arguments as the Java method received them: a reference
// as its handle, bytes and shorts widened with their sign, floats to double.
inline void* traced(jobject o) { return static_cast<void*>(o); }
inline int traced(jint v) { return v; }
inline int traced(jbyte v) { return v; }
inline int traced(jshort v) { return v; }
inline double traced(jfloat v) { return v; }
inline double traced(jdouble v) { return v; }

} // namespace rararu
