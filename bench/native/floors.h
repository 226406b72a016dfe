// The baselines, callable with any environment (the counting one included).
#pragma once

#include <jni.h>

#define RARARU_BENCH_FLOOR(ret, name, ...) \
    extern "C" JNIEXPORT ret JNICALL Java_pelora_tavic_bench_Floor_##name(JNIEnv*, jclass, __VA_ARGS__)

RARARU_BENCH_FLOOR(jint, emptyAdd, jobject, jint, jobject, jint, jobject, jint, jobject, jint);
RARARU_BENCH_FLOOR(jint, nppAdd, jobject, jint, jobject, jint, jobject, jint, jobject, jint);
RARARU_BENCH_FLOOR(jint, handAdd, jobject, jint, jobject, jint, jobject, jint, jobject, jint);
RARARU_BENCH_FLOOR(jint, emptySet, jbyteArray, jobject, jint, jobject);
RARARU_BENCH_FLOOR(jint, emptyCopy, jobject, jint, jobjectArray, jint, jobject);
RARARU_BENCH_FLOOR(jobject, emptyMalloc, jint, jint, jintArray);
RARARU_BENCH_FLOOR(void, emptyFree, jobject);
RARARU_BENCH_FLOOR(jobject, nppMalloc, jint, jint, jintArray);
RARARU_BENCH_FLOOR(void, nppFree, jobject);
