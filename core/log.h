// The process-wide log on standard output, and raising Java exceptions.
#pragma once

#include <jni.h>
#include <atomic>
#include "hidden.h"
#include "messages.h"

namespace rararu {

extern RARARU_HIDDEN std::atomic<int> logLevel;

// Levels in use: 1 failures at load and unusable buffers, 5 the load banner
// and one trace line per call, 6 the pointer views.
inline bool logEnabled(int level)
{
    return level <= logLevel.load(std::memory_order_relaxed);
}

inline int currentLogLevel()
{
    return logLevel.load(std::memory_order_relaxed);
}

// Writes the formatted text to standard output in one call of the C run
// time, with no prefix and no flush.
void writeLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Logs when level is at most logLevel. The level is tested inline, before
// anything is formatted or called: a message below the level costs one
// comparison.
template <class... A>
inline void logMessage(int level, const char* format, A... args)
{
    if (logEnabled(level)) {
        writeLog(format, args...);
    }
}

void setLogLevel(int level);

// Leaves an exception of the named class (JNI form) pending with the message.
void raiseJavaException(JNIEnv* env, const char* className, const char* message);

} // namespace rararu
