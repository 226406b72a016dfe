/*
 * Holds the log threshold Java sets at run time, and the out-of-line halves of logging and
 * throwing.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace rararu {

std::atomic<int> logLevel{1};

void writeLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void setLogLevel(int level)
{
    // Relaxed order suffices, since the level guards no other data.
    logLevel.store(level, std::memory_order_relaxed);
}

void raiseJavaException(JNIEnv* env, const char* className, const char* message)
{
    jclass cls = env->FindClass(className);
    // On null, FindClass has already left its own exception pending.
    if (cls != nullptr) {
        env->ThrowNew(cls, message);
    }
    env->DeleteLocalRef(cls);
}

} // namespace rararu

extern "C" JNIEXPORT void JNICALL Java_pelora_tavic_Rararu_setLogLevelNative(JNIEnv*, jclass, jint level)
{
    rararu::setLogLevel(level);
}
