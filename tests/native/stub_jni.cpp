// Gives Java tests the NPP stand-in's journal and choices, and raw access to
// host memory behind addresses that the stand-in handed out.
#include "stub_runtime.h"

#include <jni.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <vector>

#define STUB(ret, name) extern "C" JNIEXPORT ret JNICALL Java_pelora_tavic_stub_NppStub_##name

STUB(void, reset)(JNIEnv*, jclass) { rararu_stub_reset(); }
STUB(void, setQuiet)(JNIEnv*, jclass, jboolean q) { rararu_stub_set_quiet(q); }
STUB(void, setStatus)(JNIEnv*, jclass, jint s) { rararu_stub_set_status(s); }
STUB(void, setResult)(JNIEnv*, jclass, jlong i, jdouble d) { rararu_stub_set_result(i, d); }
STUB(void, failAllocations)(JNIEnv*, jclass, jboolean f) { rararu_stub_fail_allocations(f); }
STUB(void, handOutStates)(JNIEnv*, jclass, jboolean h) { rararu_stub_hand_out_states(h); }
STUB(void, capture)(JNIEnv*, jclass, jint argument, jint count) { rararu_stub_capture(argument, count); }
STUB(void, copy)(JNIEnv*, jclass, jint argument, jlong from, jlong to, jint count)
{
    rararu_stub_copy(argument, from, to, count);
}
STUB(void, copyBetween)(JNIEnv*, jclass, jint fromArgument, jlong from, jint toArgument, jlong to, jint count)
{
    rararu_stub_copy_between(fromArgument, from, toArgument, to, count);
}
STUB(void, writeAddress)(JNIEnv*, jclass, jint argument, jint intoArgument, jlong offset)
{
    rararu_stub_write_address(argument, intoArgument, offset);
}
STUB(jint, liveAllocations)(JNIEnv*, jclass) { return rararu_stub_live_allocations(); }

STUB(void, poke)(JNIEnv* env, jclass, jint argument, jlong offset, jbyteArray bytes)
{
    jsize n = env->GetArrayLength(bytes);
    std::vector<unsigned char> b(static_cast<size_t>(n));
    env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(b.data()));
    rararu_stub_poke(argument, offset, b.data(), n);
}

STUB(jobjectArray, calls)(JNIEnv* env, jclass)
{
    int count = rararu_stub_call_count();
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray result = env->NewObjectArray(count, stringClass, nullptr);
    if (result == nullptr) return nullptr;
    std::vector<char> buffer(256);
    for (int i = 0; i < count; i++) {
        int n = rararu_stub_call(i, buffer.data(), static_cast<int>(buffer.size()));
        if (n >= static_cast<int>(buffer.size())) {
            buffer.resize(static_cast<size_t>(n) + 1);
            rararu_stub_call(i, buffer.data(), static_cast<int>(buffer.size()));
        }
        jstring s = env->NewStringUTF(n < 0 ? "" : buffer.data());
        if (s == nullptr) return nullptr;
        env->SetObjectArrayElement(result, i, s);
        env->DeleteLocalRef(s);
    }
    return result;
}

STUB(jbyteArray, peek)(JNIEnv* env, jclass, jlong address, jint count)
{
    jbyteArray result = env->NewByteArray(count);
    if (result != nullptr) {
        env->SetByteArrayRegion(result, 0, count, reinterpret_cast<const jbyte*>(static_cast<uintptr_t>(address)));
    }
    return result;
}

STUB(void, write)(JNIEnv* env, jclass, jlong address, jbyteArray bytes)
{
    jsize n = env->GetArrayLength(bytes);
    env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(static_cast<uintptr_t>(address)));
}

// A Runnable that the next NPP call runs on its own thread, while the
// wrapper's views are live (none of them may hold a Java array).
namespace {
JavaVM* hookVm = nullptr;
jobject hookRunnable = nullptr;

void runJavaHook(void*)
{
    JNIEnv* env = nullptr;
    if (hookVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return;
    }
    jobject runnable = hookRunnable;
    hookRunnable = nullptr;
    jclass c = env->GetObjectClass(runnable);
    jmethodID run = env->GetMethodID(c, "run", "()V");
    env->CallVoidMethod(runnable, run);
    env->ExceptionCheck();  // the Runnable catches what it throws; JNI wants the check
    env->DeleteLocalRef(c);
    env->DeleteGlobalRef(runnable);
}
} // namespace

STUB(void, duringNextCallNative)(JNIEnv* env, jclass, jobject runnable)
{
    env->GetJavaVM(&hookVm);
    if (hookRunnable != nullptr) {
        env->DeleteGlobalRef(hookRunnable);
    }
    hookRunnable = env->NewGlobalRef(runnable);
    rararu_stub_during_next_call(&runJavaHook, nullptr);
}

// A pause of the next NPP call, for changes that another Java thread makes
// while the call holds Java arrays (when the calling thread may make no JNI
// call): the call waits, making no JNI call, until that thread resumes it.
// A wait nobody ends gives up after a minute, so that a test fails rather
// than hangs.
namespace {
std::mutex pauseLock;
std::condition_variable pauseChanged;
bool callWaiting = false;
bool callResumed = false;

void waitForResume(void*)
{
    std::unique_lock<std::mutex> guard(pauseLock);
    callWaiting = true;
    pauseChanged.notify_all();
    pauseChanged.wait_for(guard, std::chrono::minutes(1), [] { return callResumed; });
    callWaiting = false;
}
} // namespace

STUB(void, pauseNextCall)(JNIEnv*, jclass)
{
    {
        std::lock_guard<std::mutex> guard(pauseLock);
        callWaiting = false;
        callResumed = false;
    }
    rararu_stub_during_next_call(&waitForResume, nullptr);
}

STUB(jboolean, awaitPausedCall)(JNIEnv*, jclass, jlong millis)
{
    std::unique_lock<std::mutex> guard(pauseLock);
    return pauseChanged.wait_for(guard, std::chrono::milliseconds(millis), [] { return callWaiting; }) ? JNI_TRUE
                                                                                                        : JNI_FALSE;
}

STUB(jboolean, resumePausedCall)(JNIEnv*, jclass)
{
    std::lock_guard<std::mutex> guard(pauseLock);
    bool waiting = callWaiting;
    callResumed = true;
    pauseChanged.notify_all();
    return waiting ? JNI_TRUE : JNI_FALSE;
}

// The native log is buffered by the C run time; a demo that interleaves it
// with Java's output flushes it first.
STUB(void, flushNativeOutput)(JNIEnv*, jclass) { std::fflush(stdout); }
