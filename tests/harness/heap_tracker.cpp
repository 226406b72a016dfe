/*
 * Replaces the process's malloc family and operator new and delete, and keeps books on the
 * allocations whose calling code lies in one chosen library. watch finds that library's executable
 * address range; from then on an allocation whose return address falls in the range is counted,
 * may be made to fail, and is entered in a table of live blocks and a ring of recent ones. Frees
 * are matched by address, whoever makes them. A run goes watch once the library is loaded, then
 * reset, then failAllocation if a failure is wanted, then the calls, then the queries.
 */
#include "heap_tracker.h"

#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
// glibc's own entry points. The replacements below have to go through these, as calling malloc or
// free by name would come straight back here.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {

struct Block {
    std::uintptr_t start;
    std::size_t size;
};

// Half-open range [low, high). While both are 0 no caller matches, so nothing is counted or failed
// before watch succeeds.
std::atomic<std::uintptr_t> watchedLow{0};
std::atomic<std::uintptr_t> watchedHigh{0};

// Nothing here may allocate: a spin lock and fixed tables.
std::atomic_flag lock = ATOMIC_FLAG_INIT;
constexpr int kLive = 8192;
Block liveBlocks[kLive];
int liveCount = 0;
// Copy of liveCount that can be read without the lock; it is stored anew after each change of the
// count.
std::atomic<int> liveAtomic{0};
constexpr int kHistory = 4096;
Block history[kHistory];
long historyCount = 0;
std::atomic<long> allocationCount{0};
std::atomic<long> failAt{0};
std::atomic<bool> fired{false};

// Not reentrant: an allocation or free of a tracked block made while a Guard is held would spin
// forever on the same flag.
struct Guard {
    Guard()
    {
        while (lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Guard() { lock.clear(std::memory_order_release); }
};

bool watched(const void* caller)
{
    auto a = reinterpret_cast<std::uintptr_t>(caller);
    return a >= watchedLow.load(std::memory_order_relaxed) && a < watchedHigh.load(std::memory_order_relaxed);
}

// Counts a watched allocation; true when it is the one to fail.
bool shouldFail()
{
    // Failed attempts take a number too. With failAt 3 the third watched allocation since reset
    // fails and the fourth succeeds, because the count has moved past 3.
    long n = allocationCount.fetch_add(1) + 1;
    if (failAt.load() != 0 && n == failAt.load()) {
        fired = true;
        return true;
    }
    return false;
}

void track(void* p, std::size_t size)
{
    Guard g;
    // A zero-size block is entered as one byte, so that its start address still lies inside
    // [start, start + size).
    Block b{reinterpret_cast<std::uintptr_t>(p), size == 0 ? 1 : size};
    if (liveCount < kLive) {
        liveBlocks[liveCount++] = b;
        liveAtomic.store(liveCount);
    }
    // The ring overwrites its oldest entry: with historyCount at 4096 the next block goes to slot
    // 0.
    history[historyCount % kHistory] = b;
    historyCount++;
}

void untrack(void* p)
{
    // Spares the lock and the search on every free in the process while no tracked block is live.
    if (p == nullptr || liveAtomic.load(std::memory_order_relaxed) == 0) {
        return;
    }
    Guard g;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    // Searches from the newest entry, then fills the gap with the last one, so the table stays
    // dense but not in order.
    for (int i = liveCount - 1; i >= 0; i--) {
        if (liveBlocks[i].start == a) {
            liveBlocks[i] = liveBlocks[--liveCount];
            liveAtomic.store(liveCount);
            return;
        }
    }
}

// The caller's address is passed in because a return address taken here would point into this
// file. An alignment of 0 means the default one.
void* allocate(const void* caller, std::size_t size, std::size_t alignment)
{
    bool mine = watched(caller);
    if (mine && shouldFail()) {
        return nullptr;
    }
    void* p;
    if (alignment > alignof(std::max_align_t)) {
        // aligned_alloc is given a size that is a multiple of the alignment: 20 bytes at 64 become
        // (20 + 63) / 64 * 64 = 64. The books keep the 20.
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    } else {
        p = __libc_malloc(size == 0 ? 1 : size);
    }
    if (p != nullptr && mine) {
        track(p, size);
    }
    return p;
}

void release(void* p)
{
    // Must come before the free: once the memory is released, another thread could get the same
    // address and have its new entry removed instead.
    untrack(p);
    __libc_free(p);
}

struct Range {
    const char* text;
    std::uintptr_t low;
    std::uintptr_t high;
};

int findLibrary(dl_phdr_info* info, std::size_t, void* data)
{
    auto* r = static_cast<Range*>(data);
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, r->text) == nullptr) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type == PT_LOAD && (h.p_flags & PF_X) != 0) {
            std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
            // low 0 means not set yet. Several executable segments are merged into one span from
            // the lowest start to the highest end.
            if (r->low == 0 || start < r->low) {
                r->low = start;
            }
            if (start + h.p_memsz > r->high) {
                r->high = start + h.p_memsz;
            }
        }
    }
    // A nonzero result ends dl_iterate_phdr, so the first library whose path contains the text is
    // the one used.
    return 1;
}

} // namespace

namespace rararu_test {
namespace heap {

// The library must already be loaded. Without a match the range becomes empty and the result is
// false.
bool watch(const char* pathContains)
{
    Range r{pathContains, 0, 0};
    dl_iterate_phdr(&findLibrary, &r);
    watchedLow = r.low;
    watchedHigh = r.high;
    return r.high > r.low;
}

// Keeps the watched range. Blocks still live are forgotten, and freeing them later changes no
// count.
void reset()
{
    Guard g;
    liveCount = 0;
    liveAtomic.store(0);
    historyCount = 0;
    allocationCount = 0;
    failAt = 0;
    fired = false;
}

long allocations() { return allocationCount.load(); }
long live() { return liveAtomic.load(); }
// n counts from the last reset, not from this call, and 0 turns failing off. fired is cleared
// before failAt is set, so a hit right after arming is not wiped out.
void failAllocation(long n)
{
    fired = false;
    failAt = n;
}
bool failed() { return fired.load(); }

// Blocks freed since still count, as history is never trimmed by a free; it reaches back over the
// latest 4096 tracked blocks.
bool allocatedSince(std::uint64_t address)
{
    Guard g;
    long n = historyCount < kHistory ? historyCount : kHistory;
    for (long i = 0; i < n; i++) {
        if (address >= history[i].start && address < history[i].start + history[i].size) {
            return true;
        }
    }
    return false;
}

} // namespace heap
} // namespace rararu_test

// --- the replaced allocation functions -----------------------------------------

extern "C" {

void* malloc(std::size_t size)
{
    return allocate(__builtin_return_address(0), size, 0);
}

void* calloc(std::size_t n, std::size_t size)
{
    const void* caller = __builtin_return_address(0);
    bool mine = watched(caller);
    if (mine && shouldFail()) {
        return nullptr;
    }
    void* p = __libc_calloc(n, size);
    if (p != nullptr && mine) {
        // The product cannot have overflowed here, since calloc returns null when it does.
        track(p, n * size);
    }
    return p;
}

void* realloc(void* old, std::size_t size)
{
    const void* caller = __builtin_return_address(0);
    bool mine = watched(caller);
    if (mine && shouldFail()) {
        // Returns before old is touched, so the block stays valid and tracked, as after a real
        // realloc failure.
        return nullptr;
    }
    void* p = __libc_realloc(old, size);
    // A null result for a nonzero size means old was not freed and must stay in the table; for
    // size 0 glibc frees old and returns null.
    if (p != nullptr || size == 0) {
        untrack(old);
    }
    if (p != nullptr && mine) {
        track(p, size);
    }
    return p;
}

void free(void* p)
{
    release(p);
}

} // extern "C"

void* operator new(std::size_t size)
{
    // Calls allocate rather than malloc, so that the address tested is that of the code using new.
    // An injected failure reaches it as std::bad_alloc.
    void* p = allocate(__builtin_return_address(0), size, 0);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size)
{
    void* p = allocate(__builtin_return_address(0), size, 0);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The nothrow forms hand the null on to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(__builtin_return_address(0), size, 0);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(__builtin_return_address(0), size, 0);
}

void* operator new(std::size_t size, std::align_val_t a)
{
    void* p = allocate(__builtin_return_address(0), size, static_cast<std::size_t>(a));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size, std::align_val_t a)
{
    void* p = allocate(__builtin_return_address(0), size, static_cast<std::size_t>(a));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(__builtin_return_address(0), size, static_cast<std::size_t>(a));
}

void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(__builtin_return_address(0), size, static_cast<std::size_t>(a));
}

// Every form of delete ends in release: the blocks all come from glibc's heap, aligned ones
// included, so size and alignment are not needed to free them.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
