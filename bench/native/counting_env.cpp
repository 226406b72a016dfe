/*
 * Puts a thread's own JNIEnv in front of the real one, with a function table whose entries tally
 * calls by table index. countingEnv builds that table once and points the calling thread's
 * environment at it; startCounting clears the tallies, and stopCounting turns them into totals and
 * text. Tallies are thread-local, so start, counted calls and stop belong on one thread.
 */
#include "counting_env.h"

#include <dlfcn.h>
#include <cstdarg>
#include <cstring>

namespace bench {

namespace {

struct CountingEnv {
    // Must stay the first member: countCall casts the JNIEnv pointer back to the whole struct.
    JNIEnv env;      // its table is the counting one
    JNIEnv* real;
};

thread_local long entryCounts[256];
thread_local CountingEnv threadEnv;

JNIEnv* countCall(JNIEnv* env, int index)
{
    entryCounts[index]++;
    return reinterpret_cast<CountingEnv*>(env)->real;
}

#include "counting_env.inc"

static_assert(sizeof(JNINativeInterface_) == sizeof(countedEntries), "jni.h and the counting table differ");
static_assert(countedEntryCount <= 256, "counting table too large");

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

} // namespace

JNIEnv* countingEnv(JNIEnv* real)
{
    static JNINativeInterface_ table = [real] {
        JNINativeInterface_ t;
        void* entries[sizeof(JNINativeInterface_) / sizeof(void*)];
        std::memcpy(entries, real->functions, sizeof entries);
        for (int i = 0; i < countedEntryCount; i++) {
            // A null entry keeps the pointer copied from the real table.
            if (countedEntries[i] != nullptr) {
                entries[i] = countedEntries[i];
            }
        }
        std::memcpy(&t, entries, sizeof t);
        return t;
    }();
    threadEnv.env.functions = &table;
    threadEnv.real = real;
    return &threadEnv.env;
}

void startCounting()
{
    // Comes before heapBegin so that anything dlsym allocates stays out of the count.
    lookUpHeapCounter();
    std::memset(entryCounts, 0, sizeof entryCounts);
    if (heapBegin != nullptr) {
        heapBegin();
    }
}

Counts stopCounting()
{
    Counts c;
    if (heapEnd != nullptr) {
        // Ends the heap count before the breakdown string is built, whose allocations would
        // otherwise be included.
        heapEnd(&c.allocations, &c.frees);
    }
    for (int i = 0; i < countedEntryCount; i++) {
        if (entryCounts[i] == 0) {
            continue;
        }
        // Tallies of 3 and 6 give jniCalls 9.
        c.jniCalls += entryCounts[i];
        if (!c.breakdown.empty()) {
            c.breakdown += ", ";
        }
        c.breakdown += countedEntryNames[i];
        c.breakdown += " " + std::to_string(entryCounts[i]);
    }
    return c;
}

} // namespace bench
