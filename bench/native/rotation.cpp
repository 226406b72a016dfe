// The rotation on the fake JVM of tests/crosscheck (no JIT, no collector):
// CALLS calls, in turn, of WIDTH functions spread over the rotation, through
// the library, the compact binding or the empty natives, with the quiet NPP
// stand-in. Under cachegrind the difference of two lengths gives the
// instructions and the first-level instruction-cache misses of one call;
// without it, the run checks that every call answered 0, left no exception
// and no misuse of JNI behind, and prints the JNI calls per call.
//
//   rararu_rotation BUILD library|compact|bare WIDTH CALLS [count]
//   rararu_rotation BUILD order
//
// count: the JNI calls of the run through the fault harness's counting
// proxy, printed as "jni-calls N" (not under cachegrind: the proxy's own
// instructions would be counted too). order: every function once through
// the library and once through the compact binding, each under the fault
// harness's checking proxy, through which both JNI_OnLoads ran so that it
// names what each call acts on: the same JNI functions in the same order,
// each reading or writing the same field (NppiSize.width, Pointer.byteOffset
// ...) or acting on the same class or method, everything named, and no
// misuse on either side.
#include "fake_jvm.h"
#include "open_library.h"
#include "jni_proxy.h"
#include "rotation.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using rararu_fake::FakeJvm;

namespace {

using OnLoad = jint (*)(JavaVM*, void*);


void* symbol(void* module, const char* name)
{
    void* s = dlsym(module, name);
    if (s == nullptr) {
        std::fprintf(stderr, "no %s\n", name);
        std::exit(2);
    }
    return s;
}

// The functions of a rotation of that width: spread evenly over all of
// them, as the Java side spreads them; of width 1, the typical call.
std::vector<int> spread(int width)
{
    std::vector<int> order;
    if (width == 1) {
        for (int i = 0; i < rotationCount; i++) {
            if (std::strcmp(rotationFunctions[i].name, "nppiAdd_8u_C1RSfs") == 0) {
                order.push_back(i);
                return order;
            }
        }
        order.push_back(0);
        return order;
    }
    for (int i = 0; i < width; i++) {
        order.push_back(static_cast<int>(static_cast<long>(i) * rotationCount / width));
    }
    return order;
}

// The JNI functions of one call of fn under the checking proxy, each with
// what it acts on ("GetIntField(NppiSize.width)"), misuse included; false
// when the call did not answer 0 cleanly or the proxy could not name what a
// call acts on.
bool recordCall(FakeJvm& jvm, rararu_test::JniProxy& proxy, const RotationFunction& f, void* fn,
    const RotationFixture& x, std::string& calls)
{
    proxy.reset();
    jint status = f.call(fn, proxy.env(), x);
    calls.clear();
    bool named = true;
    for (const auto& c : proxy.record()) {
        calls += rararu_test::jniFunctionName(c.function);
        if (!c.target.empty()) {
            calls += "(" + c.target + ")";
            named = named && c.target != "?" && c.target.find('|') == std::string::npos;
        }
        calls += ' ';
    }
    for (const auto& v : proxy.violations()) {
        calls += "[" + v + "] ";
    }
    return status == 0 && named && jvm.pendingException() == nullptr && proxy.violations().empty()
        && jvm.misuse().empty();
}

int sameOrder(FakeJvm& jvm, rararu_test::JniProxy& proxy, void* library, void* compact, const RotationFixture& x)
{
    int differ = 0;
    for (int i = 0; i < rotationCount; i++) {
        const RotationFunction& f = rotationFunctions[i];
        std::string a;
        std::string b;
        bool clean = recordCall(jvm, proxy, f, symbol(library, f.library), x, a);
        clean = recordCall(jvm, proxy, f, symbol(compact, f.compact), x, b) && clean;
        if (!clean || a != b || a.empty()) {
            if (differ++ < 5) {
                std::printf("%s:\n  library %s\n  compact %s\n", f.name, a.c_str(), b.c_str());
            }
        }
    }
    std::printf("%d of %d functions differ in their JNI calls, what they read and write, or their order\n", differ,
        rotationCount);
    return differ == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    bool sameCalls = argc == 3 && std::strcmp(argv[2], "order") == 0;
    if (argc != 5 && argc != 6 && !sameCalls) {
        std::fprintf(stderr, "usage: %s BUILD library|compact|bare WIDTH CALLS [count] | BUILD order\n", argv[0]);
        return 2;
    }
    std::string build = argv[1];
    std::string side = sameCalls ? "library" : argv[2];
    int width = sameCalls ? rotationCount : std::atoi(argv[3]);
    long calls = sameCalls ? 0 : std::atol(argv[4]);
    bool counting = argc == 6 && std::strcmp(argv[5], "count") == 0;
    if (width < 1 || width > rotationCount || (side != "library" && side != "compact" && side != "bare")) {
        std::fprintf(stderr, "no rotation of %s at width %s (1 to %d)\n", argv[2], argv[3], rotationCount);
        return 2;
    }

    FakeJvm jvm;
    void* library = openLibrary(build + "/libRararu-linux-x86_64.so", RTLD_NOW | RTLD_LOCAL);
    void* compact = openLibrary(build + "/bench/libRararuBenchCompact.so", RTLD_NOW | RTLD_LOCAL);
    void* npp = openLibrary(build + "/libnpp64_42_9.so", RTLD_NOW | RTLD_NOLOAD);
    // order: the loads through the checking proxy, which learns the names of
    // the identifiers they cache
    std::unique_ptr<rararu_test::JniProxy> checking;
    if (sameCalls) {
        checking.reset(new rararu_test::JniProxy(jvm.env(), jvm.vm(), rararu_test::JniProxy::Mode::Checking));
        checking->reset();
    }
    JavaVM* loadVm = checking ? checking->vm() : jvm.vm();
    if (reinterpret_cast<OnLoad>(symbol(library, "JNI_OnLoad"))(loadVm, nullptr) < 0
        || reinterpret_cast<OnLoad>(symbol(compact, "JNI_OnLoad"))(loadVm, nullptr) < 0) {
        std::fprintf(stderr, "a JNI_OnLoad failed\n");
        return 2;
    }
    reinterpret_cast<void (*)(int)>(symbol(npp, "rararu_stub_set_quiet"))(1);

    RotationFixture x{};
    for (int i = 0; i < 16; i++) {
        x.pointers[i] = jvm.newObject("pelora/tavic/TypedPointer");
        jvalue v;
        v.j = 0x10000 * (i + 1);
        jvm.setField(x.pointers[i], "nativePointer", v);
    }
    x.step = 64;
    x.integer = 1;
    x.enumValue = 0;
    x.byteValue = 1;
    x.shortValue = 1;
    x.floatValue = 1;
    x.doubleValue = 1;
    auto object = [&](const char* cls, std::initializer_list<std::pair<const char*, jint>> fields) {
        jobject o = jvm.newObject(cls);
        for (const auto& f : fields) {
            jvalue v;
            v.i = f.second;
            jvm.setField(o, f.first, v);
        }
        return o;
    };
    x.size = object("pelora/tavic/NppiSize", {{"width", 32}, {"height", 16}});
    x.point = object("pelora/tavic/NppiPoint", {{"x", 1}, {"y", 1}});
    x.rect = object("pelora/tavic/NppiRect", {{"x", 0}, {"y", 0}, {"width", 32}, {"height", 16}});
    for (char e : std::string("BSIJFD")) {
        x.values[static_cast<unsigned char>(e)] = jvm.newArray(e, 4);
    }

    // The exports, resolved before the calls.
    std::vector<int> order = spread(width);
    std::vector<void*> exports;
    for (int i : order) {
        const RotationFunction& f = rotationFunctions[i];
        const char* name = side == "library" ? f.library : side == "compact" ? f.compact : f.bare;
        exports.push_back(symbol(side == "library" ? library : compact, name));
    }

    if (sameCalls) {
        return sameOrder(jvm, *checking, library, compact, x);
    }

    JNIEnv* env = jvm.env();
    std::unique_ptr<rararu_test::JniProxy> proxy;
    if (counting) {
        proxy.reset(new rararu_test::JniProxy(env, jvm.vm(), rararu_test::JniProxy::Mode::Counting));
        proxy->reset();
        env = proxy->env();
    }
    jint status = 0;
    std::size_t k = 0;
    for (long i = 0; i < calls; i++) {
        status |= rotationFunctions[order[k]].call(exports[k], env, x);
        if (++k == order.size()) {
            k = 0;
        }
    }
    if (jvm.pendingException() != nullptr || status != 0 || !jvm.misuse().empty()) {
        std::fprintf(stderr, "the calls did not all succeed cleanly (status %d%s%s)\n", status,
            jvm.pendingException() != nullptr ? ", an exception pending" : "",
            jvm.misuse().empty() ? "" : (", " + jvm.misuse().front()).c_str());
        return 1;
    }
    if (counting) {
        std::printf("jni-calls %ld\n", proxy->calls());
    }
    return 0;
}
