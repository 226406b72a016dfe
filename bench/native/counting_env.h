// A JNIEnv that counts every JNI function called through it and forwards
// each call to the real environment of the thread, and the count of heap
// allocations made meanwhile on the thread (when the heap counter is
// preloaded).
#pragma once

#include <jni.h>
#include <string>

namespace bench {

struct Counts {
    long jniCalls = 0;
    long allocations = -1;  // -1: the heap counter is not preloaded
    long frees = -1;
    std::string breakdown;  // "IsInstanceOf 3, GetLongField 6, ..."
};

// The counting environment in front of real, for the calling thread.
JNIEnv* countingEnv(JNIEnv* real);

// Counting starts with empty counts; stop answers what was counted since.
void startCounting();
Counts stopCounting();

} // namespace bench
