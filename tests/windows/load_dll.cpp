// Loads the Windows library through the Windows loader, as a Java virtual
// machine does, and calls into it without one: every export must resolve,
// and a few calls run through the library and the NPP stand-in beside it,
// in the fake JVM of tests/crosscheck/ behind the fault harness's proxy,
// which counts and records the JNI calls. (tests/crosscheck/ also calls
// every other export.)
//
//   load_dll.exe <library DLL> <file of export names>
//
// Prints one line per check and ends with "N passed, N failed".
#include "fake_jvm.h"
#include "jni_proxy.h"

#include <jni.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jbyte) == 1, "JNI type widths of Windows x64");
static_assert(std::is_same<jint, long>::value && std::is_signed<jbyte>::value, "JNI types of Windows");

namespace {

using rararu_test::JniFunction;

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    ok ? passed++ : failed++;
}

template <class F>
F resolve(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string journalLine(HMODULE npp, int index)
{
    auto call = resolve<int (*)(int, char*, int)>(npp, "rararu_stub_call");
    char buffer[512] = {};
    return call != nullptr && call(index, buffer, sizeof buffer) >= 0 ? buffer : "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("usage: load_dll <library DLL> <file of export names>\n0 passed, 1 failed\n");
        return 2;
    }
    // The virtual machine loads the library by its full path; the NPP DLL it
    // imports is found by the loader's own search (here: beside this program).
    char full[MAX_PATH];
    GetFullPathNameA(argv[1], MAX_PATH, full, nullptr);
    HMODULE library = LoadLibraryA(full);
    check(library != nullptr, std::string("LoadLibrary ") + full +
          (library ? "" : " (error " + std::to_string(GetLastError()) + ")"));
    if (library == nullptr) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    HMODULE npp = GetModuleHandleA("npp64_42_9.dll");
    check(npp != nullptr, "npp64_42_9.dll loaded with the library");

    // Every name the Linux library exports resolves here.
    std::vector<std::string> names;
    if (FILE* f = std::fopen(argv[2], "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\r\n")] = 0;
            if (line[0]) names.push_back(line);
        }
        std::fclose(f);
    }
    std::vector<std::string> missing;
    for (const std::string& n : names) {
        if (GetProcAddress(library, n.c_str()) == nullptr) missing.push_back(n);
    }
    check(!names.empty() && missing.empty(),
          "GetProcAddress resolves all " + std::to_string(names.size()) + " exports" +
          (missing.empty() ? "" : " (first missing: " + missing[0] + ")"));

    using OnLoad = jint(JNICALL*)(JavaVM*, void*);
    using SetLogLevel = void(JNICALL*)(JNIEnv*, jclass, jint);
    using Malloc = jobject(JNICALL*)(JNIEnv*, jclass, jint, jint, jintArray);
    auto onLoad = resolve<OnLoad>(library, "JNI_OnLoad");
    auto setLogLevel = resolve<SetLogLevel>(library, "Java_pelora_tavic_Rararu_setLogLevelNative");
    auto malloc8u = resolve<Malloc>(library, "Java_pelora_tavic_Rararu_nppiMalloc_18u_1C1Native");
    check(onLoad && setLogLevel && malloc8u, "JNI_OnLoad, setLogLevelNative and nppiMalloc_8u_C1Native resolve");
    if (!(onLoad && setLogLevel && malloc8u && npp)) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    // JNI_OnLoad asks for JNI 1.4 and refuses a thread without an environment.
    rararu_fake::FakeJvm jvm;
    rararu_test::JniProxy proxy(jvm.env(), jvm.vm());
    jvm.setGetEnvAnswer(JNI_EDETACHED);
    jint answer = onLoad(proxy.vm(), nullptr);
    char asked[80];
    std::snprintf(asked, sizeof asked, "(answered %ld, asked for version 0x%lx)", answer,
                  static_cast<unsigned long>(jvm.askedVersion()));
    check(answer == -1 && jvm.askedVersion() == JNI_VERSION_1_4,
          std::string("JNI_OnLoad without an environment answers -1 ") + asked);
    jvm.setGetEnvAnswer(JNI_OK);
    answer = onLoad(proxy.vm(), nullptr);
    check(answer == JNI_VERSION_1_4 && proxy.violations().empty() && jvm.misuse().empty(),
          "JNI_OnLoad with an environment answers JNI 1.4 (answered " + std::to_string(answer) + ")");

    // Level 5: the next call writes its trace line to standard output, which
    // the caller of this program looks for.
    setLogLevel(nullptr, nullptr, 5);
    std::fflush(stdout);

    auto journalCount = resolve<int (*)()>(npp, "rararu_stub_call_count");
    auto liveAllocations = resolve<int (*)()>(npp, "rararu_stub_live_allocations");

    // An allocation: the stand-in's image comes back as a TypedPointer whose
    // nativePointer and byteOffset are set, and the pitch reaches the array.
    jarray stepArray = jvm.newArray('I', 1);
    jint* stepHeld = static_cast<jint*>(jvm.arrayData(stepArray));
    stepHeld[0] = -1;
    proxy.reset();
    jobject image = malloc8u(proxy.env(), nullptr, 64, 32, static_cast<jintArray>(stepArray));
    std::fflush(stdout);
    check(image != nullptr && jvm.className(image) == "pelora/tavic/TypedPointer"
              && proxy.calls(JniFunction::NewObjectV) == 1,
          "nppiMalloc_8u_C1Native answers the new TypedPointer");
    check(stepHeld[0] == 256,
          "the pitch 256 is stored into the step array (got " + std::to_string(stepHeld[0]) + ")");
    jlong address = image ? jvm.getField(image, "nativePointer").j : 0;
    check(address != 0 && image
              && jvm.getField(image, "byteOffset").j == 0,
          "nativePointer set to the image, byteOffset to 0");
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "nppiMalloc_8u_C1(nWidthPixels=64, nHeightPixels=32, pStepBytes=*0) -> 0x%llx pitch=256",
                  static_cast<unsigned long long>(address));
    std::string recorded = journalLine(npp, 0);
    check(journalCount() == 1 && recorded == expected && liveAllocations() == 1,
          "the stand-in recorded the call: " + recorded);

    // A null result array: NullPointerException with its message, no NPP call.
    proxy.reset();
    jobject none = malloc8u(proxy.env(), nullptr, 64, 32, nullptr);
    std::vector<std::string> classes;
    for (const auto& c : proxy.record()) {
        if (c.function == JniFunction::FindClass) {
            classes.push_back(c.name);
        }
    }
    jthrowable thrown = jvm.pendingException();
    std::string message = thrown ? jvm.stringText(thrown) : "nothing";
    check(none == nullptr && classes.size() == 1 && classes[0] == "java/lang/NullPointerException" && thrown
              && jvm.className(thrown) == "java/lang/NullPointerException"
              && message == "Parameter 'pStepBytes' is null for nppiMalloc_8u_C1",
          "a null pStepBytes raises " + message);
    check(journalCount() == 1, "no NPP call after the null check failed");
    check(proxy.violations().empty() && jvm.misuse().empty(),
          "the calls keep the JNI rules" + (proxy.violations().empty() ? std::string() : ": " + proxy.violations()[0]));

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
