// The library's own data, which no other module sees. On ELF it is declared
// hidden as well as defined so, so that the library's code reads it
// directly rather than through the global offset table.
#pragma once

#if defined(__ELF__)
#define RARARU_HIDDEN __attribute__((visibility("hidden")))
#else
#define RARARU_HIDDEN
#endif
