// The baselines, callable with any environment (the counting one included),
// and the wrappers they stand beside.
#pragma once

#include <jni.h>

// The wrappers, as the product library exports them: RARARU_WRAPPER(nppiFree)
// and its trace line's format RARARU_TRACE(nppiFree), from the catalog
// (bench/compact.py writes the header into the build).
#include "wrappers.h"

// The variadic part takes just the parameters that Java passes, because JNIEnv* and jclass are
// already supplied. It must hold at least one type, or the comma before it would be left dangling.
// The name is pasted straight into the exported symbol, so emptyAdd becomes
// Java_pelora_tavic_bench_Floor_emptyAdd; an underscore in a name would have to be written as _1,
// as JNI name mangling requires.
#define RARARU_BENCH_FLOOR(ret, name, ...) \
    extern "C" JNIEXPORT ret JNICALL Java_pelora_tavic_bench_Floor_##name(JNIEnv*, jclass, __VA_ARGS__)

// nppiAdd_8u_C1RSfs
#define RARARU_BENCH_ADD jobject, jint, jobject, jint, jobject, jint, jobject, jint
RARARU_BENCH_FLOOR(jint, emptyAdd, RARARU_BENCH_ADD);
RARARU_BENCH_FLOOR(jint, nppAdd, RARARU_BENCH_ADD);
// deviceAdd, directAdd, arrayAdd and viewAdd are looked up by their exported names with dlsym in
// instructions.cpp, so a rename still compiles but fails at run time.
RARARU_BENCH_FLOOR(jint, deviceAdd, RARARU_BENCH_ADD);
RARARU_BENCH_FLOOR(jint, directAdd, RARARU_BENCH_ADD);
RARARU_BENCH_FLOOR(jint, arrayAdd, RARARU_BENCH_ADD);
// Serves both the view and view64 paths, which differ in the length of the pointer array, 3 or 64.
RARARU_BENCH_FLOOR(jint, viewAdd, RARARU_BENCH_ADD);
// nppiSet_8u_C4R
#define RARARU_BENCH_SET jbyteArray, jobject, jint, jobject
RARARU_BENCH_FLOOR(jint, emptySet, RARARU_BENCH_SET);
RARARU_BENCH_FLOOR(jint, nppSet, RARARU_BENCH_SET);
RARARU_BENCH_FLOOR(jint, handSet, RARARU_BENCH_SET);
// nppiCopy_8u_C3P3R
#define RARARU_BENCH_COPY jobject, jint, jobjectArray, jint, jobject
RARARU_BENCH_FLOOR(jint, emptyCopy, RARARU_BENCH_COPY);
RARARU_BENCH_FLOOR(jint, nppCopy, RARARU_BENCH_COPY);
RARARU_BENCH_FLOOR(jint, handCopy, RARARU_BENCH_COPY);
// nppiSum_8u_C1R
#define RARARU_BENCH_SUM jobject, jint, jobject, jobject, jdoubleArray
RARARU_BENCH_FLOOR(jint, emptySum, RARARU_BENCH_SUM);
RARARU_BENCH_FLOOR(jint, nppSum, RARARU_BENCH_SUM);
RARARU_BENCH_FLOOR(jint, handSum, RARARU_BENCH_SUM);
// nppiColorTwist32f_8u_C3R
#define RARARU_BENCH_TWIST jobject, jint, jobject, jint, jobject, jobjectArray
RARARU_BENCH_FLOOR(jint, emptyTwist, RARARU_BENCH_TWIST);
RARARU_BENCH_FLOOR(jint, nppTwist, RARARU_BENCH_TWIST);
RARARU_BENCH_FLOOR(jint, handTwist, RARARU_BENCH_TWIST);
// nppiMalloc_8u_C1 and nppiFree
RARARU_BENCH_FLOOR(jobject, emptyMalloc, jint, jint, jintArray);
RARARU_BENCH_FLOOR(jobject, nppMalloc, jint, jint, jintArray);
RARARU_BENCH_FLOOR(jobject, handMalloc, jint, jint, jintArray);
RARARU_BENCH_FLOOR(void, emptyFree, jobject);
RARARU_BENCH_FLOOR(void, nppFree, jobject);
RARARU_BENCH_FLOOR(void, handFree, jobject);
