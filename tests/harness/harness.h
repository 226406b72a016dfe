// The pieces of the fault harness: the virtual machine started in-process,
// the library loaded by hand, the wrappers as the catalog lists them, Java
// argument objects per parameter kind, and calls of the exports.
#pragma once

#include <ffi.h>
#include <jni.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rararu_test {

// --- the catalog -------------------------------------------------------------

struct Param {
    std::string name;
    std::string kind;        // pointer, step, int, ..., result
    bool scalar = false;     // the catalog's word for its kind: passed in its jvalue as it is, never null
    std::vector<int> counts; // values[N], matrix[R][C], ...
    std::string ctype;
    std::string javaType;
    std::string uses;        // pointer: elements NPP uses from the address on, if fixed
    std::string descriptor;  // its part of the JNI signature: I, [B, Lpelora/NativePointerObject;, ...
    bool nullTested() const;
};

struct Wrapper {
    std::string name;
    std::string table;
    std::string result;      // status, typedpointer, none
    std::vector<Param> params;
    std::string exportName;  // Java_pelora_tavic_Rararu_..., JNI-mangled
    std::string signature;   // the native method's JNI signature
    std::string resultDescriptor;  // the signature's result: I, V, Lpelora/tavic/TypedPointer;
    // The parameter layout: result, then each parameter's table kind, counts and Java type (finer than the core's kind sequence).
    std::string parameterLayout() const;
    int pointerCount() const;
};

// The catalog's wrappers, and into kinds every parameter kind its kind lines
// list (whether or not a wrapper has one), each with whether it is a
// scalar; a line it cannot read (one without the export and the signature,
// one whose signature does not match its parameters, a parameter of a kind
// the kind lines do not list) is an error.
std::vector<Wrapper> readCatalog(const std::string& path, std::map<std::string, bool>* kinds, std::string* error);

// --- the library and the stand-in ----------------------------------------------

struct Library {
    void* handle = nullptr;
    void* stub = nullptr;
    jint (*onLoad)(JavaVM*, void*) = nullptr;
    void (*setLogLevel)(JNIEnv*, jclass, jint) = nullptr;
    void (*stubReset)() = nullptr;
    void (*stubSetQuiet)(int) = nullptr;
    void (*stubSetStatus)(int) = nullptr;
    void (*stubPoke)(int, long long, const unsigned char*, int) = nullptr;
    // The next NPP call runs hook(context) while it has the arguments.
    void (*stubDuringNextCall)(void (*hook)(void*), void* context) = nullptr;
    int (*stubCallCount)() = nullptr;
    int (*stubCall)(int, char*, int) = nullptr;
    // The journal's calls of the named NPP function.
    int callsOf(const std::string& name) const;
    int (*stubLiveAllocations)() = nullptr;
    void (*nppiFree)(void*) = nullptr;
    bool open(const std::string& buildDir, std::string* error);
    void* wrapper(const Wrapper& w) const;
};

// --- Java objects ----------------------------------------------------------------

// How a PointerParameter argument is made.
enum class PointerVariant {
    Device,        // a pelora.Pointer with a native address and a byteOffset
    Direct,        // a pelora.Pointer to a direct buffer
    ArrayBacked,   // a pelora.Pointer to a buffer that wraps a float[]
    PointerArray,  // a pelora.Pointer holding pointers: every variant, a null and a nested array
    NotAPointer,   // a NativePointerObject that is not a pelora.Pointer
    Empty,         // a pelora.Pointer with nothing
    Nested60,      // arrays of pointers nested 60 deep around a device pointer
    Nested70,      // nested 70 deep: deeper than the library follows
    ContainsItself,  // an array of pointers whose element is the pointer itself
    // arrays of pointers at the edge of the local references a native
    // method's frame holds: 11, 12 and 13 elements, device pointers but for
    // the last, an array-backed buffer
    Edge11,
    Edge12,
    Edge13,
};
const char* variantName(PointerVariant v);

struct Java {
    JNIEnv* env = nullptr;
    jclass pointerClass = nullptr;
    jclass nativePointerObjectClass = nullptr;
    jclass floatBufferClass = nullptr;
    jclass throwableClass = nullptr;
    jclass classClass = nullptr;
    jmethodID pointerInit = nullptr;
    jmethodID floatBufferWrap = nullptr;
    jmethodID getMessage = nullptr;
    jmethodID getName = nullptr;
    jfieldID nativePointer = nullptr;
    jfieldID byteOffset = nullptr;
    jfieldID buffer = nullptr;
    jfieldID pointers = nullptr;

    bool init(JNIEnv* e, std::string* error);
    jclass globalClass(const char* name);
    jobject devicePointer(std::uint64_t address, jlong byteOffset);
    jobject plainPointerObject(std::uint64_t address);
    jobject emptyPointer();
    jobject pointerToBuffer(jobject buffer);
    jobject pointerToPointers(jobjectArray elements);
    jobject directPointer(void* memory, jlong bytes);
    // A pointer to a FloatBuffer wrapping a new float[n]; the array is returned too.
    jobject arrayPointer(int n, jfloatArray* array);
    jobject pointerObject(PointerVariant v, int slot, std::vector<jobject>* arrays);
    // An array of pointers with fewer entries than NPP uses gets device
    // pointers appended, so that the call is one NPP can take.
    void padPointers(jobject pointer, jsize entries, int slot);

    std::string className(jobject o);
    std::string message(jthrowable t);
};

// One call's arguments, made afresh for every run.
union Value {
    void* p;
    jint i;
    jbyte b;
    jshort s;
    jfloat f;
    jdouble d;
};

struct Arguments {
    std::vector<Value> values;
    std::vector<jobject> pointerArgs;  // per parameter: the pointer object, or null
    std::vector<jobject> arrays;       // every Java array behind an array-backed buffer
};

// What the pointer parameters get; shared gives every pointer parameter the
// same array-backed pointer object; nullAt nulls that parameter; raises is
// the exception (class, message prefix) the call ends in without faults.
struct Layout {
    std::string name;
    std::vector<PointerVariant> cycle;  // pointer parameter j gets cycle[j % size]
    bool shared = false;
    int nullAt = -1;
    std::string raisesClass;
    std::string raisesMessage;
};

// The arguments of one call, each made by the argument maker of its
// parameter's kind; a kind without one stops the harness (makesKind tells
// it first, for every kind of the catalog).
Arguments makeArguments(Java& java, const Wrapper& w, const Layout& layout);
bool makesKind(const std::string& kind);

// --- calls ------------------------------------------------------------------------

struct Answer {
    jint status = 0;
    jobject object = nullptr;
};

class Caller {
public:
    explicit Caller(const Wrapper& w, void* function);
    Answer call(JNIEnv* env, jclass cls, Arguments& a);
    bool ok() const { return ready_; }

private:
    std::vector<ffi_type*> types_;
    ffi_cif cif_;
    void* function_;
    std::string result_;
    bool ready_ = false;
};

} // namespace rararu_test
