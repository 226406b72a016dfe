// The counted calls: each native takes the target to call (a wrapper or one
// of its baselines) and that target's arguments, and calls the target with a
// counting JNI proxy (tests/harness/jni_proxy.h) in front of its own
// environment, and with the heap counter, when preloaded, counting the
// thread's allocations meanwhile. The counts of the last call are kept for
// Count.last.
#include "floors.h"
#include "jni_proxy.h"

#include <dlfcn.h>
#include <jni.h>

#include <memory>
#include <string>

namespace {

using rararu_test::JniFunction;
using rararu_test::JniProxy;

// Targets, as Count.java numbers them.
enum Target { WRAPPER = 0, EMPTY = 1, NPP = 2, FLOOR = 3, FLOOR_DIRECT = 4, FLOOR_ARRAY = 5, FLOOR_VIEW = 6 };

// The target of a signature with one floor.
template <class Fn>
Fn pick(jint target, Fn wrapper, Fn empty, Fn npp, Fn floor)
{
    return target == WRAPPER ? wrapper : target == EMPTY ? empty : target == NPP ? npp : floor;
}

struct Counts {
    long jniCalls = 0;
    long allocations = -1;  // -1: the heap counter is not preloaded
    long frees = -1;
    std::string breakdown;  // "IsInstanceOf 3, GetIntField 2, ...", in JNI table order
};

Counts lastCounts;

// The preloaded heap counter, if any.
using HeapBegin = void (*)();
using HeapEnd = void (*)(long*, long*);
HeapBegin heapBegin;
HeapEnd heapEnd;
bool heapLooked;

void lookUpHeapCounter()
{
    if (!heapLooked) {
        heapLooked = true;
        heapBegin = reinterpret_cast<HeapBegin>(dlsym(RTLD_DEFAULT, "rararu_bench_heap_begin"));
        heapEnd = reinterpret_cast<HeapEnd>(dlsym(RTLD_DEFAULT, "rararu_bench_heap_end"));
        if (heapBegin == nullptr || heapEnd == nullptr) {
            heapBegin = nullptr;
            heapEnd = nullptr;
        }
    }
}

// The counting proxy of the calling thread, in front of its environment.
// Made (and its heap taken) before any counting starts.
JniProxy& proxyFor(JNIEnv* env)
{
    thread_local std::unique_ptr<JniProxy> proxy;
    if (proxy == nullptr || proxy->real() != env) {
        JavaVM* vm = nullptr;
        env->GetJavaVM(&vm);
        proxy.reset(new JniProxy(env, vm, JniProxy::Mode::Counting));
    }
    return *proxy;
}

Counts countsOf(const JniProxy& proxy)
{
    Counts c;
    c.jniCalls = proxy.calls();
    for (int i = 0; i < static_cast<int>(JniFunction::Count); i++) {
        long n = proxy.calls(static_cast<JniFunction>(i));
        if (n == 0) {
            continue;
        }
        if (!c.breakdown.empty()) {
            c.breakdown += ", ";
        }
        c.breakdown += rararu_test::jniFunctionName(static_cast<JniFunction>(i));
        c.breakdown += " " + std::to_string(n);
    }
    return c;
}

template <class Fn, class... A>
auto counted(JNIEnv* env, jclass cls, Fn fn, A... a)
{
    JniProxy& proxy = proxyFor(env);
    lookUpHeapCounter();
    proxy.reset();
    if (heapBegin != nullptr) {
        heapBegin();
    }
    struct Stop {
        JniProxy& proxy;
        ~Stop()
        {
            long allocations = -1;
            long frees = -1;
            if (heapEnd != nullptr) {
                heapEnd(&allocations, &frees);
            }
            lastCounts = countsOf(proxy);
            lastCounts.allocations = allocations;
            lastCounts.frees = frees;
        }
    } stop{proxy};
    return fn(proxy.env(), cls, a...);
}

} // namespace

#define COUNT(ret, name) extern "C" JNIEXPORT ret JNICALL Java_pelora_tavic_bench_Count_##name

COUNT(jint, add)(JNIEnv* env, jclass cls, jint target, jobject a, jint b, jobject c, jint d, jobject e, jint f,
    jobject g, jint h)
{
    auto fn = target == WRAPPER ? &RARARU_WRAPPER(nppiAdd_8u_C1RSfs)
        : target == EMPTY       ? &Java_pelora_tavic_bench_Floor_emptyAdd
        : target == NPP         ? &Java_pelora_tavic_bench_Floor_nppAdd
        : target == FLOOR_DIRECT ? &Java_pelora_tavic_bench_Floor_directAdd
        : target == FLOOR_ARRAY ? &Java_pelora_tavic_bench_Floor_arrayAdd
        : target == FLOOR_VIEW  ? &Java_pelora_tavic_bench_Floor_viewAdd
                                : &Java_pelora_tavic_bench_Floor_deviceAdd;
    return counted(env, cls, fn, a, b, c, d, e, f, g, h);
}

COUNT(jint, set)(JNIEnv* env, jclass cls, jint target, jbyteArray a, jobject b, jint c, jobject d)
{
    auto fn = pick(target, &RARARU_WRAPPER(nppiSet_8u_C4R), &Java_pelora_tavic_bench_Floor_emptySet,
        &Java_pelora_tavic_bench_Floor_nppSet, &Java_pelora_tavic_bench_Floor_handSet);
    return counted(env, cls, fn, a, b, c, d);
}

COUNT(jint, copy)(JNIEnv* env, jclass cls, jint target, jobject a, jint b, jobjectArray c, jint d, jobject e)
{
    auto fn = pick(target, &RARARU_WRAPPER(nppiCopy_8u_C3P3R),
        &Java_pelora_tavic_bench_Floor_emptyCopy, &Java_pelora_tavic_bench_Floor_nppCopy,
        &Java_pelora_tavic_bench_Floor_handCopy);
    return counted(env, cls, fn, a, b, c, d, e);
}

COUNT(jint, sum)(JNIEnv* env, jclass cls, jint target, jobject a, jint b, jobject c, jobject d, jdoubleArray e)
{
    auto fn = pick(target, &RARARU_WRAPPER(nppiSum_8u_C1R), &Java_pelora_tavic_bench_Floor_emptySum,
        &Java_pelora_tavic_bench_Floor_nppSum, &Java_pelora_tavic_bench_Floor_handSum);
    return counted(env, cls, fn, a, b, c, d, e);
}

COUNT(jint, twist)(JNIEnv* env, jclass cls, jint target, jobject a, jint b, jobject c, jint d, jobject e,
    jobjectArray f)
{
    auto fn = pick(target, &RARARU_WRAPPER(nppiColorTwist32f_8u_C3R),
        &Java_pelora_tavic_bench_Floor_emptyTwist, &Java_pelora_tavic_bench_Floor_nppTwist,
        &Java_pelora_tavic_bench_Floor_handTwist);
    return counted(env, cls, fn, a, b, c, d, e, f);
}

COUNT(jobject, malloc)(JNIEnv* env, jclass cls, jint target, jint w, jint h, jintArray step)
{
    auto fn = pick(target, &RARARU_WRAPPER(nppiMalloc_8u_C1), &Java_pelora_tavic_bench_Floor_emptyMalloc,
        &Java_pelora_tavic_bench_Floor_nppMalloc, &Java_pelora_tavic_bench_Floor_handMalloc);
    return counted(env, cls, fn, w, h, step);
}

COUNT(void, free)(JNIEnv* env, jclass cls, jint target, jobject p)
{
    auto fn = pick(target, &RARARU_WRAPPER(nppiFree), &Java_pelora_tavic_bench_Floor_emptyFree,
        &Java_pelora_tavic_bench_Floor_nppFree, &Java_pelora_tavic_bench_Floor_handFree);
    counted(env, cls, fn, p);
}

// {JNI calls, heap allocations, heap releases} of the last counted call;
// the heap figures are -1 when the heap counter is not preloaded.
COUNT(jlongArray, last)(JNIEnv* env, jclass)
{
    jlong v[3] = {lastCounts.jniCalls, lastCounts.allocations, lastCounts.frees};
    jlongArray a = env->NewLongArray(3);
    if (a != nullptr) {
        env->SetLongArrayRegion(a, 0, 3, v);
    }
    return a;
}

// The JNI functions of the last counted call with their counts.
COUNT(jstring, breakdown)(JNIEnv* env, jclass)
{
    return env->NewStringUTF(lastCounts.breakdown.c_str());
}
