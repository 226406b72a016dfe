// Loads the Windows library through the Windows loader, as a Java virtual
// machine does, and calls into it without one: every export must resolve,
// and a few calls run through the library and the NPP stand-in beside it,
// with a JNI function table of our own that serves only the functions those
// calls need.
//
//   load_dll.exe <library DLL> <file of export names>
//
// Prints one line per check and ends with "N passed, N failed".
#include <jni.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(sizeof(jint) == 4 && sizeof(jlong) == 8 && sizeof(jbyte) == 1, "JNI type widths of Windows x64");
static_assert(std::is_same<jint, long>::value && std::is_signed<jbyte>::value, "JNI types of Windows");

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    ok ? passed++ : failed++;
}

// --- the JNI function table ------------------------------------------------
// Every slot the calls below have no business with stops the process and
// names its slot, so that a path that makes an unexpected JNI call is seen.

template <std::size_t Slot>
void JNICALL unexpected()
{
    std::printf("FAIL the library called JNI function slot %u, which this test does not serve\n",
                static_cast<unsigned>(Slot));
    std::fflush(stdout);
    ExitProcess(3);
}

template <std::size_t... Slot>
void fillUnexpected(void** slots, std::index_sequence<Slot...>)
{
    ((slots[Slot] = reinterpret_cast<void*>(&unexpected<Slot>)), ...);
}

constexpr std::size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void*);

// What the library did through the table.
struct Seen {
    std::vector<std::string> classes;   // FindClass
    std::vector<std::string> messages;  // ThrowNew
    std::vector<jlong> longFields;      // SetLongField, in order
    int newObjects = 0;
    int stores = 0;                     // SetIntArrayRegion
} seen;

jint stepStored[1];
_jobject typedPointerObject;
_jobject fakeClassObject;

jclass JNICALL FindClass(JNIEnv*, const char* name)
{
    seen.classes.push_back(name);
    return static_cast<jclass>(&fakeClassObject);
}
jint JNICALL ThrowNew(JNIEnv*, jclass, const char* message)
{
    seen.messages.push_back(message);
    return 0;
}
void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}
jboolean JNICALL ExceptionCheck(JNIEnv*) { return seen.messages.empty() ? JNI_FALSE : JNI_TRUE; }
jsize JNICALL GetArrayLength(JNIEnv*, jarray) { return 1; }
void JNICALL SetIntArrayRegion(JNIEnv*, jintArray, jsize start, jsize n, const jint* values)
{
    seen.stores++;
    if (start == 0 && n == 1) stepStored[0] = values[0];
}
jobject JNICALL NewObjectV(JNIEnv*, jclass, jmethodID, va_list)
{
    seen.newObjects++;
    return &typedPointerObject;
}
void JNICALL SetLongField(JNIEnv*, jobject object, jfieldID, jlong value)
{
    if (object == &typedPointerObject) seen.longFields.push_back(value);
}

JNINativeInterface_ makeTable()
{
    JNINativeInterface_ table;
    fillUnexpected(reinterpret_cast<void**>(&table), std::make_index_sequence<kSlots>{});
    table.FindClass = FindClass;
    table.ThrowNew = ThrowNew;
    table.DeleteLocalRef = DeleteLocalRef;
    table.ExceptionCheck = ExceptionCheck;
    table.GetArrayLength = GetArrayLength;
    table.SetIntArrayRegion = SetIntArrayRegion;
    table.NewObjectV = NewObjectV;
    table.SetLongField = SetLongField;
    return table;
}

// A virtual machine that has no environment for the calling thread.
jint askedVersion = 0;
jint JNICALL GetEnvDetached(JavaVM*, void** env, jint version)
{
    askedVersion = version;
    *env = nullptr;
    return JNI_EDETACHED;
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
    JNIInvokeInterface_ invoke{};
    invoke.GetEnv = GetEnvDetached;
    JavaVM vm{&invoke};
    jint answer = onLoad(&vm, nullptr);
    char asked[80];
    std::snprintf(asked, sizeof asked, "(answered %ld, asked for version 0x%lx)", answer,
                  static_cast<unsigned long>(askedVersion));
    check(answer == -1 && askedVersion == JNI_VERSION_1_4,
          std::string("JNI_OnLoad without an environment answers -1 ") + asked);

    // Level 5: the next call writes its trace line to standard output, which
    // the caller of this program looks for.
    setLogLevel(nullptr, nullptr, 5);
    std::fflush(stdout);

    JNINativeInterface_ table = makeTable();
    JNIEnv env{&table};
    jintArray stepArray = reinterpret_cast<jintArray>(&fakeClassObject);
    auto journalCount = resolve<int (*)()>(npp, "rararu_stub_call_count");
    auto liveAllocations = resolve<int (*)()>(npp, "rararu_stub_live_allocations");

    // An allocation: the stand-in's image comes back as a TypedPointer whose
    // nativePointer is set (its byteOffset is 0 from its constructor), and
    // the pitch reaches the array.
    stepStored[0] = -1;
    jobject image = malloc8u(&env, nullptr, 64, 32, stepArray);
    std::fflush(stdout);
    check(image == &typedPointerObject && seen.newObjects == 1, "nppiMalloc_8u_C1Native answers the new TypedPointer");
    check(stepStored[0] == 256 && seen.stores == 1,
          "the pitch 256 is stored into the step array (got " + std::to_string(stepStored[0]) + ")");
    check(seen.longFields.size() == 1 && seen.longFields[0] != 0, "nativePointer set to the image");
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "nppiMalloc_8u_C1(nWidthPixels=64, nHeightPixels=32, pStepBytes=*0) -> 0x%llx pitch=256",
                  seen.longFields.empty() ? 0ULL : static_cast<unsigned long long>(seen.longFields[0]));
    std::string recorded = journalLine(npp, 0);
    check(journalCount() == 1 && recorded == expected && liveAllocations() == 1,
          "the stand-in recorded the call: " + recorded);

    // A null result array: NullPointerException with its message, no NPP call.
    jobject none = malloc8u(&env, nullptr, 64, 32, nullptr);
    check(none == nullptr && seen.classes.size() == 1 && seen.classes[0] == "java/lang/NullPointerException" &&
          seen.messages.size() == 1 && seen.messages[0] == "Parameter 'pStepBytes' is null for nppiMalloc_8u_C1",
          "a null pStepBytes raises " + (seen.messages.empty() ? std::string("nothing") : seen.messages[0]));
    check(journalCount() == 1, "no NPP call after the null check failed");

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
