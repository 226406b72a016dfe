#include "harness.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace rararu_test {

// --- the catalog -------------------------------------------------------------

bool Param::nullTested() const
{
    return !scalar;
}

std::string Wrapper::parameterLayout() const
{
    std::string s = result;
    for (const Param& p : params) {
        s += " " + p.kind;
        for (int n : p.counts) {
            s += "[" + std::to_string(n) + "]";
        }
        s += ":" + p.javaType;
    }
    return s;
}

// Counts single pointer objects; the array kind "pointers" is a different string and adds nothing.
int Wrapper::pointerCount() const
{
    int n = 0;
    for (const Param& p : params) {
        n += p.kind == "pointer" ? 1 : 0;
    }
    return n;
}

namespace {

// Splits at c and keeps empty fields, including a last one. An empty string gives no fields at
// all.
std::vector<std::string> split(const std::string& s, char c)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, c)) {
        out.push_back(part);
    }
    // getline reports no field after a closing separator, so it is added here. "a|b|c|" gives four
    // fields, the last one empty, which is how a wrapper without parameters still passes the field
    // count in readCatalog.
    if (!s.empty() && s.back() == c) {
        out.push_back("");
    }
    return out;
}

// The descriptors of a JNI signature, its parameters' then its result's;
// empty when it is not one.
std::vector<std::string> descriptors(const std::string& signature)
{
    std::vector<std::string> out;
    if (signature.empty() || signature[0] != '(') {
        return {};
    }
    std::size_t i = 1;
    bool result = false;
    while (i < signature.size()) {
        if (signature[i] == ')' && !result) {
            result = true;
            i++;
            continue;
        }
        std::size_t start = i;
        while (i < signature.size() && signature[i] == '[') {
            i++;
        }
        if (i == signature.size()) {
            return {};
        }
        if (signature[i] == 'L') {
            std::size_t end = signature.find(';', i);
            if (end == std::string::npos) {
                return {};
            }
            i = end + 1;
        } else {
            i++;
        }
        out.push_back(signature.substr(start, i - start));
    }
    return result ? out : std::vector<std::string>();
}

} // namespace

std::vector<Wrapper> readCatalog(const std::string& path, std::map<std::string, bool>* kinds, std::string* error)
{
    std::vector<Wrapper> all;
    std::map<std::string, bool>& scalar = *kinds;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (line.rfind("#kind|", 0) == 0) {
            std::vector<std::string> f = split(line, '|');
            if (f.size() != 3 || (f[2] != "scalar" && f[2] != "object")) {
                *error = path + ":" + std::to_string(number) + ": a kind line is #kind|<word>|scalar or object";
                return {};
            }
            scalar[f[1]] = f[2] == "scalar";
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> f = split(line, '|');
        if (f.size() < 6) {
            *error = path + ":" + std::to_string(number) + ": no export and JNI signature";
            return {};
        }
        Wrapper w;
        w.name = f[0];
        w.table = f[1];
        w.result = f[2];
        if (!f[3].empty()) {
            for (const std::string& text : split(f[3], ';')) {
                std::vector<std::string> q = split(text, ':');
                if (q.size() < 4) {
                    continue;
                }
                Param p;
                p.name = q[0];
                std::string k = q[1];
                std::size_t b = k.find('[');
                p.kind = k.substr(0, b);
                auto known = scalar.find(p.kind);
                if (known == scalar.end()) {
                    *error = path + ":" + std::to_string(number) + ": " + w.name + "." + p.name + " is of the kind '"
                        + p.kind + "', which no kind line lists";
                    return {};
                }
                p.scalar = known->second;
                while (b != std::string::npos) {
                    std::size_t e = k.find(']', b);
                    p.counts.push_back(std::stoi(k.substr(b + 1, e - b - 1)));
                    b = k.find('[', e);
                }
                p.ctype = q[2];
                p.javaType = q[3];
                p.uses = q.size() > 4 ? q[4] : std::string();
                w.params.push_back(p);
            }
        }
        w.exportName = f[4];
        w.signature = f[5];
        std::vector<std::string> d = descriptors(w.signature);
        if (d.size() != w.params.size() + 1) {
            *error = path + ":" + std::to_string(number) + ": the signature " + w.signature + " of " + w.name
                + " does not give its " + std::to_string(w.params.size()) + " parameters";
            return {};
        }
        for (std::size_t i = 0; i < w.params.size(); i++) {
            w.params[i].descriptor = d[i];
        }
        w.resultDescriptor = d.back();
        all.push_back(w);
    }
    return all;
}

// --- the library ------------------------------------------------------------------

bool Library::open(const std::string& buildDir, std::string* error)
{
    std::string path = buildDir + "/libRararu-linux-x86_64.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return false;
    }
    std::string stubPath = buildDir + "/libnpp64_42_9.so";
    stub = dlopen(stubPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (stub == nullptr) {
        *error = "the stand-in is not the library's NPP: " + stubPath;
        return false;
    }
    onLoad = reinterpret_cast<jint (*)(JavaVM*, void*)>(dlsym(handle, "JNI_OnLoad"));
    setLogLevel = reinterpret_cast<void (*)(JNIEnv*, jclass, jint)>(
        dlsym(handle, "Java_pelora_tavic_Rararu_setLogLevelNative"));
    stubReset = reinterpret_cast<void (*)()>(dlsym(stub, "rararu_stub_reset"));
    stubSetQuiet = reinterpret_cast<void (*)(int)>(dlsym(stub, "rararu_stub_set_quiet"));
    stubSetStatus = reinterpret_cast<void (*)(int)>(dlsym(stub, "rararu_stub_set_status"));
    stubPoke = reinterpret_cast<void (*)(int, long long, const unsigned char*, int)>(dlsym(stub, "rararu_stub_poke"));
    stubDuringNextCall = reinterpret_cast<void (*)(void (*)(void*), void*)>(dlsym(stub, "rararu_stub_during_next_call"));
    stubCallCount = reinterpret_cast<int (*)()>(dlsym(stub, "rararu_stub_call_count"));
    stubCall = reinterpret_cast<int (*)(int, char*, int)>(dlsym(stub, "rararu_stub_call"));
    stubLiveAllocations = reinterpret_cast<int (*)()>(dlsym(stub, "rararu_stub_live_allocations"));
    nppiFree = reinterpret_cast<void (*)(void*)>(dlsym(stub, "nppiFree"));
    if (!onLoad || !setLogLevel || !stubReset || !stubSetQuiet || !stubSetStatus || !stubPoke || !stubDuringNextCall
        || !stubCallCount || !stubCall
        || !stubLiveAllocations || !nppiFree) {
        *error = "a symbol of the library or the stand-in is missing";
        return false;
    }
    return true;
}

// Counts the recorded calls whose text starts with the name and an opening parenthesis. The
// parenthesis keeps nppiAdd from also counting nppiAddC.
int Library::callsOf(const std::string& name) const
{
    int n = 0;
    std::string prefix = name + "(";
    // Room for the prefix and one more byte. The comparison below looks at the prefix length
    // alone, so the arguments in the recorded text don't matter.
    std::vector<char> line(prefix.size() + 1);
    for (int i = 0; i < stubCallCount(); i++) {
        stubCall(i, line.data(), static_cast<int>(line.size()));
        n += prefix.compare(0, prefix.size(), line.data(), prefix.size()) == 0 ? 1 : 0;
    }
    return n;
}

void* Library::wrapper(const Wrapper& w) const
{
    return dlsym(handle, w.exportName.c_str());
}

// --- Java objects ------------------------------------------------------------------

const char* variantName(PointerVariant v)
{
    switch (v) {
    case PointerVariant::Device: return "device";
    case PointerVariant::Direct: return "direct";
    case PointerVariant::ArrayBacked: return "array";
    case PointerVariant::PointerArray: return "pointers";
    case PointerVariant::NotAPointer: return "plain";
    case PointerVariant::Empty: return "empty";
    case PointerVariant::Nested60: return "nested 60 deep";
    case PointerVariant::Nested70: return "nested 70 deep";
    case PointerVariant::ContainsItself: return "contains itself";
    case PointerVariant::Edge11: return "11 pointers";
    case PointerVariant::Edge12: return "12 pointers";
    case PointerVariant::Edge13: return "13 pointers";
    }
    return "?";
}

// Returns a global reference, which outlives the current local frame and keeps the class loaded,
// so that method and field IDs taken from it stay valid.
jclass Java::globalClass(const char* name)
{
    jclass c = env->FindClass(name);
    if (c == nullptr) {
        // A failed FindClass leaves an exception pending. It is cleared so that init can go on
        // with further JNI calls and report the failure through its own error text.
        env->ExceptionClear();
        return nullptr;
    }
    auto g = static_cast<jclass>(env->NewGlobalRef(c));
    env->DeleteLocalRef(c);
    return g;
}

bool Java::init(JNIEnv* e, std::string* error)
{
    env = e;
    pointerClass = globalClass("pelora/Pointer");
    nativePointerObjectClass = globalClass("pelora/NativePointerObject");
    floatBufferClass = globalClass("java/nio/FloatBuffer");
    throwableClass = globalClass("java/lang/Throwable");
    classClass = globalClass("java/lang/Class");
    if (!pointerClass || !nativePointerObjectClass || !floatBufferClass || !throwableClass || !classClass) {
        *error = "the Java classes are not on the class path";
        return false;
    }
    pointerInit = env->GetMethodID(pointerClass, "<init>", "()V");
    floatBufferWrap = env->GetStaticMethodID(floatBufferClass, "wrap", "([F)Ljava/nio/FloatBuffer;");
    getMessage = env->GetMethodID(throwableClass, "getMessage", "()Ljava/lang/String;");
    getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    nativePointer = env->GetFieldID(nativePointerObjectClass, "nativePointer", "J");
    byteOffset = env->GetFieldID(pointerClass, "byteOffset", "J");
    buffer = env->GetFieldID(pointerClass, "buffer", "Ljava/nio/Buffer;");
    pointers = env->GetFieldID(pointerClass, "pointers", "[Lpelora/NativePointerObject;");
    // The field IDs have no null test of their own: a failed GetFieldID leaves an exception
    // pending, which ExceptionCheck catches.
    if (env->ExceptionCheck() || !pointerInit || !floatBufferWrap || !getMessage || !getName) {
        env->ExceptionClear();
        *error = "a member of the Java classes is missing";
        return false;
    }
    return true;
}

// Runs the Java constructor and returns a local reference. The other Pointer builders start from
// this object and then set the fields that make up their shape.
jobject Java::emptyPointer()
{
    return env->NewObject(pointerClass, pointerInit);
}

// The address and the byte offset go into separate fields, so code that needs the effective
// address has to add them.
jobject Java::devicePointer(std::uint64_t address, jlong offset)
{
    jobject p = emptyPointer();
    env->SetLongField(p, nativePointer, static_cast<jlong>(address));
    env->SetLongField(p, byteOffset, offset);
    return p;
}

jobject Java::plainPointerObject(std::uint64_t address)
{
    // AllocObject runs no constructor, so nativePointer is the one field given a value here. The
    // object is of the base class and has none of the fields of Pointer.
    jobject p = env->AllocObject(nativePointerObjectClass);
    env->SetLongField(p, nativePointer, static_cast<jlong>(address));
    return p;
}

jobject Java::pointerToBuffer(jobject b)
{
    jobject p = emptyPointer();
    env->SetObjectField(p, buffer, b);
    return p;
}

jobject Java::pointerToPointers(jobjectArray elements)
{
    jobject p = emptyPointer();
    env->SetObjectField(p, pointers, elements);
    return p;
}

// The buffer wraps the memory without owning or copying it, so the memory has to outlive the Java
// object. Dropping the local reference b is fine because the field of p now holds the buffer.
jobject Java::directPointer(void* memory, jlong bytes)
{
    jobject b = env->NewDirectByteBuffer(memory, bytes);
    jobject p = pointerToBuffer(b);
    env->DeleteLocalRef(b);
    return p;
}

// Gives a Pointer to a FloatBuffer over a Java array holding 0.5, 1.5, 2.5 and so on.
// FloatBuffer.wrap shares the array, so writes through the buffer show up in the array handed back
// through the second parameter. That array is a local reference the caller has to keep or delete.
jobject Java::arrayPointer(int n, jfloatArray* array)
{
    jfloatArray a = env->NewFloatArray(n);
    std::vector<jfloat> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) {
        v[static_cast<std::size_t>(i)] = static_cast<jfloat>(i) + 0.5f;
    }
    env->SetFloatArrayRegion(a, 0, n, v.data());
    jobject b = env->CallStaticObjectMethod(floatBufferClass, floatBufferWrap, a);
    env->ExceptionCheck();
    jobject p = pointerToBuffer(b);
    env->DeleteLocalRef(b);
    *array = a;
    return p;
}

namespace {

// Memory that device pointers point into and direct buffers wrap; the
// stand-in writes into it only where a test pokes.
alignas(64) unsigned char hostMemory[1 << 18];

// Slots are 4096 bytes apart and wrap after 32, so slot 33 gives the same address as slot 1. They
// fill the first 128 KiB of hostMemory. The slot must not be negative.
std::uint64_t deviceAddress(int slot)
{
    return reinterpret_cast<std::uintptr_t>(hostMemory) + 4096u * static_cast<unsigned>(slot % 32);
}

// Starts at the second half of hostMemory, so direct buffers never overlap the device slots. There
// are 64 slots of 1024 bytes; a larger buffer would run into the next slot.
void* directMemory(int slot)
{
    return hostMemory + (1 << 17) + 1024 * (slot % 64);
}

} // namespace

jobject Java::pointerObject(PointerVariant v, int slot, std::vector<jobject>* arrays)
{
    switch (v) {
    case PointerVariant::Device:
        return devicePointer(deviceAddress(slot), 16);
    case PointerVariant::Direct:
        return directPointer(directMemory(slot), 256);
    case PointerVariant::ArrayBacked: {
        jfloatArray a = nullptr;
        jobject p = arrayPointer(64, &a);
        arrays->push_back(a);
        return p;
    }
    case PointerVariant::NotAPointer:
        return plainPointerObject(deviceAddress(slot) + 8);
    case PointerVariant::Empty:
        return emptyPointer();
    case PointerVariant::Nested60:
    case PointerVariant::Nested70: {
        jobject inner = devicePointer(deviceAddress(slot), 0);
        for (int level = v == PointerVariant::Nested60 ? 60 : 70; level > 0; level--) {
            jobjectArray e = env->NewObjectArray(1, nativePointerObjectClass, inner);
            env->DeleteLocalRef(inner);
            inner = pointerToPointers(e);
            env->DeleteLocalRef(e);
        }
        return inner;
    }
    case PointerVariant::ContainsItself: {
        jobjectArray e = env->NewObjectArray(2, nativePointerObjectClass, nullptr);
        jobject p = pointerToPointers(e);
        env->SetObjectArrayElement(e, 0, devicePointer(deviceAddress(slot), 0));
        env->SetObjectArrayElement(e, 1, p);
        return p;
    }
    case PointerVariant::Edge11:
    case PointerVariant::Edge12:
    case PointerVariant::Edge13: {
        jsize n = v == PointerVariant::Edge11 ? 11 : v == PointerVariant::Edge12 ? 12 : 13;
        jobjectArray e = env->NewObjectArray(n, nativePointerObjectClass, nullptr);
        for (jsize i = 0; i + 1 < n; i++) {
            jobject d = devicePointer(deviceAddress(slot + i), 8);
            env->SetObjectArrayElement(e, i, d);
            env->DeleteLocalRef(d);
        }
        jfloatArray a = nullptr;
        jobject last = arrayPointer(16, &a);
        arrays->push_back(a);
        env->SetObjectArrayElement(e, n - 1, last);
        jobject p = pointerToPointers(e);
        env->DeleteLocalRef(e);
        return p;
    }
    case PointerVariant::PointerArray: {
        // device, not a Pointer, null, direct, array-backed, nested (array-backed and device), empty
        jobjectArray nested = env->NewObjectArray(2, nativePointerObjectClass, nullptr);
        jfloatArray a1 = nullptr;
        env->SetObjectArrayElement(nested, 0, arrayPointer(16, &a1));
        env->SetObjectArrayElement(nested, 1, devicePointer(deviceAddress(slot + 1), 0));
        arrays->push_back(a1);
        jobjectArray e = env->NewObjectArray(7, nativePointerObjectClass, nullptr);
        env->SetObjectArrayElement(e, 0, devicePointer(deviceAddress(slot + 2), 16));
        env->SetObjectArrayElement(e, 1, plainPointerObject(deviceAddress(slot + 3)));
        env->SetObjectArrayElement(e, 3, directPointer(directMemory(slot + 1), 128));
        jfloatArray a2 = nullptr;
        env->SetObjectArrayElement(e, 4, arrayPointer(32, &a2));
        arrays->push_back(a2);
        env->SetObjectArrayElement(e, 5, pointerToPointers(nested));
        env->SetObjectArrayElement(e, 6, emptyPointer());
        return pointerToPointers(e);
    }
    }
    return nullptr;
}

// Lengthens the array of a Pointer that holds pointers until it has the given number of entries. A
// Pointer without such an array, or with a long enough one, is left as it is.
void Java::padPointers(jobject pointer, jsize entries, int slot)
{
    jobjectArray e = static_cast<jobjectArray>(env->GetObjectField(pointer, pointers));
    if (e == nullptr || env->GetArrayLength(e) >= entries) {
        env->DeleteLocalRef(e);
        return;
    }
    jsize n = env->GetArrayLength(e);
    jobjectArray padded = env->NewObjectArray(entries, nativePointerObjectClass, nullptr);
    for (jsize i = 0; i < entries; i++) {
        // Existing elements keep their index, nulls included, and the added ones are device
        // pointers. Padding an array of 7 to 10 entries copies 0 to 6 and creates 7 to 9.
        jobject element = i < n ? env->GetObjectArrayElement(e, i) : devicePointer(deviceAddress(slot + i), 0);
        env->SetObjectArrayElement(padded, i, element);
        env->DeleteLocalRef(element);
    }
    env->SetObjectField(pointer, pointers, padded);
    env->DeleteLocalRef(padded);
    env->DeleteLocalRef(e);
}

// Returns the name in the slash form that FindClass takes, such as java/lang/Error, while
// Class.getName gives dots. The object must not be null.
std::string Java::className(jobject o)
{
    jclass c = env->GetObjectClass(o);
    auto name = static_cast<jstring>(env->CallObjectMethod(c, getName));
    env->ExceptionCheck();
    std::string s;
    if (name != nullptr) {
        const char* chars = env->GetStringUTFChars(name, nullptr);
        s = chars;
        env->ReleaseStringUTFChars(name, chars);
    }
    for (char& ch : s) {
        ch = ch == '.' ? '/' : ch;
    }
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(c);
    return s;
}

// The exception must no longer be pending when this is called, since JNI doesn't allow calling a
// Java method while one is. A null message gives a fixed text instead of an empty string.
std::string Java::message(jthrowable t)
{
    auto m = static_cast<jstring>(env->CallObjectMethod(t, getMessage));
    env->ExceptionCheck();
    if (m == nullptr) {
        return "(no message)";
    }
    const char* chars = env->GetStringUTFChars(m, nullptr);
    std::string s = chars;
    env->ReleaseStringUTFChars(m, chars);
    env->DeleteLocalRef(m);
    return s;
}

namespace {

jclass findClass(JNIEnv* env, const std::string& name)
{
    return env->FindClass(name.c_str());
}

// Creates a small structure object and fills its fields from the seed without running a
// constructor. Sizes, points and complex numbers get values that differ between their two fields,
// so swapped fields can be told apart. NppiRect with seed 2 becomes x 3, y 4, width 8, height 4. A
// type with no branch below keeps zeroed fields.
jobject valueObject(Java& j, const std::string& javaType, int seed)
{
    JNIEnv* env = j.env;
    jclass c = findClass(env, javaType == "NppiSize" || javaType == "NppiPoint" || javaType == "NppiRect"
            ? "pelora/tavic/" + javaType : "pelora/tavic/types/" + javaType);
    jobject o = env->AllocObject(c);
    if (javaType == "NppiSize") {
        env->SetIntField(o, env->GetFieldID(c, "width", "I"), 8 + seed);
        env->SetIntField(o, env->GetFieldID(c, "height", "I"), 4 + seed);
    } else if (javaType == "NppiPoint" || javaType == "NppiRect") {
        env->SetIntField(o, env->GetFieldID(c, "x", "I"), 1 + seed);
        env->SetIntField(o, env->GetFieldID(c, "y", "I"), 2 + seed);
        if (javaType == "NppiRect") {
            env->SetIntField(o, env->GetFieldID(c, "width", "I"), 8);
            env->SetIntField(o, env->GetFieldID(c, "height", "I"), 4);
        }
    } else if (javaType == "Npp16sc") {
        // Opposite signs keep the two parts different as long as the seed isn't 0; seed 3 gives -3
        // and 3.
        env->SetShortField(o, env->GetFieldID(c, "re", "S"), static_cast<jshort>(-seed));
        env->SetShortField(o, env->GetFieldID(c, "im", "S"), static_cast<jshort>(seed));
    } else if (javaType == "Npp32sc") {
        env->SetIntField(o, env->GetFieldID(c, "re", "I"), -seed);
        env->SetIntField(o, env->GetFieldID(c, "im", "I"), seed);
    } else if (javaType == "Npp32fc") {
        env->SetFloatField(o, env->GetFieldID(c, "re", "F"), -0.5f * static_cast<float>(seed));
        env->SetFloatField(o, env->GetFieldID(c, "im", "F"), 0.5f * static_cast<float>(seed));
    }
    env->DeleteLocalRef(c);
    return o;
}

// Creates an array of n elements. Integer types take their contents from a byte pattern, while
// float and double arrays hold one constant; a type name not tested for ends up as a double array.
jarray primitiveArray(JNIEnv* env, const std::string& javaType, int n)
{
    // Eight bytes per element are enough for long, the widest type copied from this buffer.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * 8);
    for (std::size_t i = 0; i < bytes.size(); i++) {
        // The bytes run 3, 10, 17, 24 and repeat only after 256, so a shifted or shortened copy
        // shows up. As a little-endian short, the first element is 10 * 256 + 3 = 2563.
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    if (javaType == "byte[]") {
        jbyteArray a = env->NewByteArray(n);
        env->SetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
        return a;
    }
    if (javaType == "short[]") {
        jshortArray a = env->NewShortArray(n);
        env->SetShortArrayRegion(a, 0, n, reinterpret_cast<jshort*>(bytes.data()));
        return a;
    }
    if (javaType == "int[]") {
        jintArray a = env->NewIntArray(n);
        env->SetIntArrayRegion(a, 0, n, reinterpret_cast<jint*>(bytes.data()));
        return a;
    }
    if (javaType == "long[]") {
        jlongArray a = env->NewLongArray(n);
        env->SetLongArrayRegion(a, 0, n, reinterpret_cast<jlong*>(bytes.data()));
        return a;
    }
    if (javaType == "float[]") {
        jfloatArray a = env->NewFloatArray(n);
        std::vector<jfloat> v(static_cast<std::size_t>(n), 1.25f);
        env->SetFloatArrayRegion(a, 0, n, v.data());
        return a;
    }
    jdoubleArray a = env->NewDoubleArray(n);
    std::vector<jdouble> v(static_cast<std::size_t>(n), 2.5);
    env->SetDoubleArrayRegion(a, 0, n, v.data());
    return a;
}

} // namespace

// The bytes NPP uses through a pointer that says how many of its elements it
// uses, with the arguments makeArguments gives.
std::uint64_t usedBytes(const Param& p)
{
    long count = 3;  // every int argument below
    // A number is the count itself. Other text leaves the 3, which has to stay equal to the value
    // makeArguments gives "int" parameters when the result isn't typedpointer.
    if (std::isdigit(static_cast<unsigned char>(p.uses[0]))) {
        count = std::stol(p.uses);
    }
    std::size_t stars = std::count(p.ctype.begin(), p.ctype.end(), '*');
    // Eight bytes is the size of an address, which applies with two or more stars, and also of an
    // element type not in the table. With one star, "Npp32f*" and a count of 5 give 5 * 4 = 20
    // bytes.
    std::size_t size = 8;
    if (stars == 1) {
        static const std::pair<const char*, std::size_t> sizes[] = {
            {"8u", 1}, {"8s", 1}, {"16u", 2}, {"16s", 2}, {"32u", 4}, {"32s", 4}, {"32f", 4}, {"64f", 8}};
        for (const auto& s : sizes) {
            if (p.ctype.find(std::string("Npp") + s.first) != std::string::npos) {
                size = s.second;
            }
        }
    }
    return static_cast<std::uint64_t>(count) * size;
}

namespace {

// What the argument makers share while one call's arguments are made.
struct Making {
    Java& j;
    const Wrapper& w;
    const Layout& layout;
    Arguments& a;
    int pointerIndex = 0;     // of the pointer parameters made so far
    jobject shared = nullptr; // the pointer object every pointer parameter gets, where the layout shares one
};

// Makes the argument of parameter i (seed: its position from 1) into v.
using ArgumentMaker = void (*)(Making& m, const Param& p, std::size_t i, int seed, Value& v);

// One argument maker per parameter kind of the catalog.
const std::map<std::string, ArgumentMaker>& argumentMakers()
{
    static const std::map<std::string, ArgumentMaker> makers = {
        {"pointer", [](Making& m, const Param& p, std::size_t i, int seed, Value& v) {
             PointerVariant pv = m.layout.cycle[static_cast<std::size_t>(m.pointerIndex) % m.layout.cycle.size()];
             jobject o;
             if (m.layout.shared) {
                 if (m.shared == nullptr) {
                     m.shared = m.j.pointerObject(PointerVariant::ArrayBacked, seed, &m.a.arrays);
                 }
                 o = m.shared;
             } else {
                 o = m.j.pointerObject(pv, seed * 3, &m.a.arrays);
             }
             if (!p.uses.empty()) {
                 m.j.padPointers(o, static_cast<jsize>((usedBytes(p) + 7) / 8), seed);
             }
             m.pointerIndex++;
             v.p = o;
             m.a.pointerArgs[i] = o;
         }},
        {"step", [](Making&, const Param&, std::size_t, int, Value& v) { v.i = 64; }},
        {"int", [](Making& m, const Param&, std::size_t, int seed, Value& v) {
             v.i = m.w.result == "typedpointer" ? 4 * seed : 3;
         }},
        {"enum", [](Making&, const Param&, std::size_t, int, Value& v) { v.i = 1; }},
        {"byte", [](Making&, const Param&, std::size_t, int, Value& v) { v.b = -1; }},
        {"short", [](Making&, const Param&, std::size_t, int, Value& v) { v.s = -1; }},
        {"float", [](Making&, const Param&, std::size_t, int, Value& v) { v.f = 1.5f; }},
        {"double", [](Making&, const Param&, std::size_t, int, Value& v) { v.d = 2.5; }},
        {"size", [](Making& m, const Param& p, std::size_t, int seed, Value& v) {
             v.p = valueObject(m.j, p.javaType, seed);
         }},
        {"point", [](Making& m, const Param& p, std::size_t, int seed, Value& v) {
             v.p = valueObject(m.j, p.javaType, seed);
         }},
        {"rect", [](Making& m, const Param& p, std::size_t, int seed, Value& v) {
             v.p = valueObject(m.j, p.javaType, seed);
         }},
        {"complex", [](Making& m, const Param& p, std::size_t, int seed, Value& v) {
             v.p = valueObject(m.j, p.javaType, seed);
         }},
        {"values", [](Making& m, const Param& p, std::size_t, int, Value& v) {
             v.p = primitiveArray(m.j.env, p.javaType, p.counts[0] + 1);
         }},
        {"result", [](Making& m, const Param& p, std::size_t, int, Value& v) {
             v.p = primitiveArray(m.j.env, p.javaType, 1);
         }},
        {"complexes", [](Making& m, const Param& p, std::size_t, int seed, Value& v) {
             JNIEnv* env = m.j.env;
             std::string element = p.javaType.substr(0, p.javaType.size() - 2);
             jclass c = findClass(env, "pelora/tavic/types/" + element);
             jobjectArray arr = env->NewObjectArray(p.counts[0] + 1, c, nullptr);
             for (int k = 0; k <= p.counts[0]; k++) {
                 jobject e = valueObject(m.j, element, seed + k);
                 env->SetObjectArrayElement(arr, k, e);
                 env->DeleteLocalRef(e);
             }
             env->DeleteLocalRef(c);
             v.p = arr;
         }},
        {"pointers", [](Making& m, const Param& p, std::size_t, int seed, Value& v) {
             JNIEnv* env = m.j.env;
             int n = p.counts[0] + 1;
             jobjectArray arr = env->NewObjectArray(n, m.j.nativePointerObjectClass, nullptr);
             for (int k = 0; k < n; k++) {
                 jobject e;
                 switch (k % 4) {
                 case 0: e = m.j.devicePointer(deviceAddress(seed + k), 32); break;
                 case 1: e = m.j.plainPointerObject(deviceAddress(seed + k)); break;
                 case 2: e = m.j.emptyPointer(); break;
                 default: e = m.j.directPointer(directMemory(seed + k), 64); break;
                 }
                 env->SetObjectArrayElement(arr, k, e);
                 env->DeleteLocalRef(e);
             }
             v.p = arr;
         }},
        {"matrix", [](Making& m, const Param& p, std::size_t, int, Value& v) {
             JNIEnv* env = m.j.env;
             bool isFloat = p.javaType.rfind("float", 0) == 0;
             jclass rowClass = findClass(env, isFloat ? "[F" : "[D");
             jobjectArray rows = env->NewObjectArray(p.counts[0] + 1, rowClass, nullptr);
             for (int r = 0; r <= p.counts[0]; r++) {
                 jarray row = primitiveArray(env, isFloat ? "float[]" : "double[]", p.counts[1] + 1);
                 env->SetObjectArrayElement(rows, r, row);
                 env->DeleteLocalRef(row);
             }
             env->DeleteLocalRef(rowClass);
             v.p = rows;
         }},
    };
    return makers;
}

} // namespace

bool makesKind(const std::string& kind)
{
    return argumentMakers().count(kind) != 0;
}

Arguments makeArguments(Java& j, const Wrapper& w, const Layout& layout)
{
    Arguments a;
    a.values.resize(w.params.size());
    a.pointerArgs.assign(w.params.size(), nullptr);
    Making m{j, w, layout, a};
    for (std::size_t i = 0; i < w.params.size(); i++) {
        const Param& p = w.params[i];
        Value& v = a.values[i];
        v.p = nullptr;
        auto maker = argumentMakers().find(p.kind);
        if (maker == argumentMakers().end()) {
            std::fprintf(stderr, "no argument maker for the kind '%s' of %s.%s\n", p.kind.c_str(), w.name.c_str(),
                p.name.c_str());
            std::abort();
        }
        maker->second(m, p, i, static_cast<int>(i) + 1, v);
        if (static_cast<int>(i) == layout.nullAt) {
            v.p = nullptr;
            a.pointerArgs[i] = nullptr;
        }
    }
    return a;
}

// --- calls ------------------------------------------------------------------------

namespace {

// The type that carries a JNI signature's descriptor: a primitive's own, a
// reference's a pointer.
ffi_type* ffiType(const std::string& descriptor)
{
    switch (descriptor[0]) {
    case 'V': return &ffi_type_void;
    case 'Z': return &ffi_type_uint8;
    case 'B': return &ffi_type_sint8;
    case 'C': return &ffi_type_uint16;
    case 'S': return &ffi_type_sint16;
    case 'I': return &ffi_type_sint32;
    case 'J': return &ffi_type_sint64;
    case 'F': return &ffi_type_float;
    case 'D': return &ffi_type_double;
    default: return &ffi_type_pointer;
    }
}

} // namespace

Caller::Caller(const Wrapper& w, void* function) : function_(function), result_(w.result)
{
    types_.push_back(&ffi_type_pointer);  // JNIEnv*
    types_.push_back(&ffi_type_pointer);  // jclass
    for (const Param& p : w.params) {
        types_.push_back(ffiType(p.descriptor));
    }
    ffi_type* r = ffiType(w.resultDescriptor);
    ready_ = function != nullptr
        && ffi_prep_cif(&cif_, FFI_DEFAULT_ABI, static_cast<unsigned>(types_.size()), r, types_.data()) == FFI_OK;
}

// Calls the function with the values in a, which must come from the same wrapper as this Caller. A
// Java exception raised by the call is left pending for the caller to handle.
Answer Caller::call(JNIEnv* env, jclass cls, Arguments& a)
{
    std::vector<void*> args;
    // libffi takes the address of each argument, not its value, so env, cls and the values have to
    // stay in place until the call returns.
    args.push_back(&env);
    args.push_back(&cls);
    for (Value& v : a.values) {
        args.push_back(&v);
    }
    Answer answer;
    union {
        ffi_arg integral;
        void* pointer;
    } r;
    // libffi widens a small integer result to a full ffi_arg, so the union has to be at least that
    // large; a plain jint would be overrun.
    r.integral = 0;
    ffi_call(&cif_, FFI_FN(function_), &r, args.data());
    if (result_ == "status") {
        // Goes through the signed type before narrowing, so a negative status keeps its value.
        answer.status = static_cast<jint>(static_cast<ffi_sarg>(r.integral));
    } else if (result_ == "typedpointer") {
        answer.object = static_cast<jobject>(r.pointer);
    }
    return answer;
}

} // namespace rararu_test
