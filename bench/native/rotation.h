// The rotation for the fake JVM: its functions (bench/compact.py writes the
// table into the build) and the arguments every call takes.
#pragma once

#include <jni.h>

// The arguments, as the Java side's Rotation.F gives them.
struct RotationFixture {
    jobject pointers[16];  // device pointers, one per pointer parameter
    jint step;
    jint integer;
    jint enumValue;
    jbyte byteValue;
    jshort shortValue;
    jfloat floatValue;
    jdouble doubleValue;
    jobject size;
    jobject point;
    jobject rect;
    jarray values[128];    // by JNI element letter ('B', 'S', 'I', 'J', 'F', 'D'), 4 elements each
};

// One function: its name, the three exports of it (the library's, the
// compact binding's, the empty one) and a caller of their JNI type.
struct RotationFunction {
    const char* name;
    const char* library;
    const char* compact;
    const char* bare;
    jint (*call)(void* export_, JNIEnv* env, const RotationFixture& x);
};

extern const int rotationCount;
extern const RotationFunction rotationFunctions[];
