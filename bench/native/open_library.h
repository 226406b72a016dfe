// Loading the libraries the fake-JVM drivers of the benchmark call.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The library at path, opened with the flags; a library that cannot be
// opened ends the program with the loader's message.
inline void* openLibrary(const std::string& path, int flags)
{
    void* module = dlopen(path.c_str(), flags);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(2);
    }
    return module;
}
