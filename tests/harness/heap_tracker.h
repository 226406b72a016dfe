// Counts the native blocks that one shared library allocates.
//
// The executable that links this file replaces malloc, calloc, realloc, free
// and the operators new and delete (all forms); it must be linked with
// -rdynamic so that libraries loaded later bind to them. Blocks still come
// from the C library's allocator. A block is watched when the code that asked
// for it lies in the watched library; any one watched allocation can be made
// to fail (malloc answers null, a nothrow new null, a throwing new throws).
#pragma once

#include <cstdint>

namespace rararu_test {
namespace heap {

// Watches the loaded library whose path contains the text; false when no
// such library is loaded.
bool watch(const char* pathContains);

// Starts a new run: counts cleared, no failure armed.
void reset();

long allocations();   // watched allocations since reset
long live();          // watched blocks allocated since reset and not freed

// Fails watched allocation number n (from 1) since reset; 0 fails none.
void failAllocation(long n);
bool failed();        // whether the armed failure happened

// Whether the address lies in a watched block allocated since reset, freed
// since or not (the last 4096 such blocks).
bool allocatedSince(std::uint64_t address);

} // namespace heap
} // namespace rararu_test
