// Preloaded into the benchmark's counting JVM: counts the heap allocations
// and releases that one thread makes between rararu_bench_heap_begin and
// rararu_bench_heap_end. Every other thread, and this one outside that span,
// only pays one thread-local test. operator new reaches malloc, so it is
// counted as well.
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

__thread bool active __attribute__((tls_model("initial-exec")));
__thread long allocations __attribute__((tls_model("initial-exec")));
__thread long frees __attribute__((tls_model("initial-exec")));

inline void allocated()
{
    if (active) {
        allocations++;
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void rararu_bench_heap_begin()
{
    allocations = 0;
    frees = 0;
    active = true;
}

__attribute__((visibility("default"))) void rararu_bench_heap_end(long* allocationCount, long* freeCount)
{
    active = false;
    *allocationCount = allocations;
    *freeCount = frees;
}

__attribute__((visibility("default"))) void* malloc(size_t n)
{
    allocated();
    return __libc_malloc(n);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t n)
{
    allocated();
    return __libc_calloc(count, n);
}

__attribute__((visibility("default"))) void* realloc(void* p, size_t n)
{
    allocated();
    return __libc_realloc(p, n);
}

__attribute__((visibility("default"))) void free(void* p)
{
    if (active && p != nullptr) {
        frees++;
    }
    __libc_free(p);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t n)
{
    allocated();
    return __libc_memalign(alignment, n);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t n)
{
    allocated();
    return __libc_memalign(alignment, n);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t n)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    allocated();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

}
