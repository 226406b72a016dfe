// The wrappers as the driver calls them: generated from the tables by
// tools/gen.py into <build>/generated/crosscheck/calls.cpp, one row per
// export with its parameters and a caller of the export's own JNI function
// type.
#pragma once

#include <jni.h>

namespace rararu_crosscheck {

// The parameter kinds of the tables (wrappers/README.md).
enum class TableKind {
    Pointer, Step, Int, Enum, Byte, Short, Float, Double, Size, Point, Rect,
    Complex, Values, Complexes, Pointers, Matrix, Result,
};

enum class Result { Status, TypedPointer, None };

struct Param {
    const char* name;
    TableKind kind;
    bool scalar;           // passed in its jvalue as it is, never null
    int counts[2];         // values[N], matrix[R][C]; 0 when not counted
    const char* ctype;     // as NPP declares it
    const char* element;   // the element type of the C type ("" for pointers and enums)
    const char* javaType;  // int, NativePointerObject, byte[], double[][], ...
};

struct Answer {
    jint status = 0;
    jobject object = nullptr;
};

// Calls the export f with the Java arguments a, one per parameter.
using Caller = Answer (*)(void (*f)(), JNIEnv* env, jclass cls, const jvalue* a);

struct Wrapper {
    const char* name;        // NPP's name
    const char* exportName;  // Java_pelora_tavic_Rararu_..._Native
    Result result;
    const Param* params;
    int paramCount;
    Caller call;
};

extern const Wrapper wrappers[];
extern const int wrapperCount;

} // namespace rararu_crosscheck
