// Calls nppiAdd_8u_C1RSfs's wrapper, or the floor of one of its paths, N
// times on the fake JVM of tests/crosscheck (no JIT, no collector), for
// counting the instructions of a call with callgrind: the JNI functions cost
// the same for the wrapper and its floor, which make the same JNI calls, so
// the difference of two counts is the difference of the native code.
//
//   rararu_instructions BUILD PATH N floor|wrapper
//
// PATH: device, direct, array (array-backed buffers of 1 KiB), view (pSrc1
// an array of 3 device pointers) or view64 (of 64).
#include "fake_jvm.h"
#include "open_library.h"
#include "wrappers.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using rararu_fake::FakeJvm;

namespace {

using Add = jint (*)(JNIEnv*, jclass, jobject, jint, jobject, jint, jobject, jint, jobject, jint);
using OnLoad = jint (*)(JavaVM*, void*);


template <class F>
F symbol(void* module, const char* name)
{
    void* s = dlsym(module, name);
    if (s == nullptr) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BUILD device|direct|array|view|view64 N floor|wrapper\n", argv[0]);
        return 2;
    }
    std::string build = argv[1];
    std::string path = argv[2];
    long n = std::atol(argv[3]);
    bool floor = std::strcmp(argv[4], "floor") == 0;

    FakeJvm jvm;
    void* library = openLibrary(build + "/libRararu-linux-x86_64.so", RTLD_NOW | RTLD_LOCAL);
    void* bench = openLibrary(build + "/bench/libRararuBench.so", RTLD_NOW | RTLD_LOCAL);
    void* npp = openLibrary(build + "/libnpp64_42_9.so", RTLD_NOW | RTLD_NOLOAD);
    if (symbol<OnLoad>(library, "JNI_OnLoad")(jvm.vm(), nullptr) < 0
        || symbol<OnLoad>(bench, "JNI_OnLoad")(jvm.vm(), nullptr) < 0) {
        std::fprintf(stderr, "a JNI_OnLoad failed\n");
        return 2;
    }
    symbol<void (*)(int)>(npp, "rararu_stub_set_quiet")(1);

    const char* floorName = path == "device"   ? "Java_pelora_tavic_bench_Floor_deviceAdd"
        : path == "direct"                     ? "Java_pelora_tavic_bench_Floor_directAdd"
        : path == "array"                      ? "Java_pelora_tavic_bench_Floor_arrayAdd"
        : path == "view" || path == "view64"   ? "Java_pelora_tavic_bench_Floor_viewAdd"
                                               : nullptr;
    if (floorName == nullptr) {
        std::fprintf(stderr, "no path %s\n", path.c_str());
        return 2;
    }
    Add call = floor ? symbol<Add>(bench, floorName)
                     : symbol<Add>(library, RARARU_WRAPPER_NAME(nppiAdd_8u_C1RSfs));

    auto device = [&](jlong address) {
        jobject p = jvm.newObject("pelora/Pointer");
        jvalue v;
        v.j = address;
        jvm.setField(p, "nativePointer", v);
        return p;
    };
    static unsigned char memory[3][1024];
    auto buffer = [&](int i) {
        jobject p = jvm.newObject("pelora/Pointer");
        jvalue v;
        v.l = path == "direct" ? jvm.newDirectBuffer(memory[i], sizeof memory[i])
                               : jvm.newArrayBuffer(jvm.newArray('B', 1024));
        jvm.setField(p, "buffer", v);
        return p;
    };
    jobject p[3];
    for (int i = 0; i < 3; i++) {
        p[i] = path == "direct" || path == "array" ? buffer(i) : device(0x1000 * (i + 1));
    }
    if (path == "view" || path == "view64") {
        int count = path == "view" ? 3 : 64;
        jobjectArray elements = jvm.newObjectArray("pelora/NativePointerObject", count);
        for (int i = 0; i < count; i++) {
            jvm.setElement(elements, i, device(0x100 * (i + 1)));
        }
        p[0] = jvm.newObject("pelora/Pointer");
        jvalue v;
        v.l = elements;
        jvm.setField(p[0], "pointers", v);
    }
    jobject size = jvm.newObject("pelora/tavic/NppiSize");
    jvalue four;
    four.i = 4;
    jvm.setField(size, "width", four);
    jvm.setField(size, "height", four);

    JNIEnv* env = jvm.env();
    jint status = 0;
    for (long i = 0; i < n; i++) {
        status |= call(env, nullptr, p[0], 4, p[1], 4, p[2], 4, size, 0);
    }
    if (jvm.pendingException() != nullptr || status != 0 || !jvm.misuse().empty()) {
        std::fprintf(stderr, "the calls did not all succeed cleanly\n");
        return 1;
    }
    return 0;
}
