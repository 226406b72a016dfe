#!/usr/bin/env python3
"""What the benchmark takes from the catalog: the rotation, every wrapper
whose parameters are plain, with a compact binding of the same NPP functions
to compare the library with; and the library's exports for the floors.

    compact.py CATALOG OUT

CATALOG is the build's generated/catalog.txt (one line per wrapper:
name|table|result|params|export|signature|trace, each parameter
name:kind[counts]:ctype:javatype with an optional :uses; the export, the JNI
signature and the trace line's format as the library has them). Plain
parameters: device pointers, steps, ints, enums, the scalars, sizes, points,
rectangles and value arrays; of the wrappers that answer a status and take
only these, in catalog order, every one is in the rotation. The messages
and the level-6 lines are the library's own (core/messages.h).

Written into OUT:
    compact.cpp   the compact binding, the way a person writes one by hand:
                  one small JNI function per NPP function over shared,
                  out-of-line helpers for a pointer, a size, a point, a
                  rectangle and a value array, with the library's observable
                  behaviour (the null tests and their messages, the trace
                  line at level 5, the parameters read in order with the
                  library's JNI calls, value arrays copied in and written
                  back, the pointers' lines at level 6); and for each
                  function an empty native of its signature
    java/pelora/tavic/bench/Compact.java, Bare.java
                  their natives
    java/pelora/tavic/bench/Rotation.java
                  the call sites: for each function one call of the
                  library's native, one of the compact one and one of the
                  empty one, each reached through the same two switches, so
                  that the three sides pay the same for the call itself;
                  and the handful of functions compared at level 6
    rotation_calls.cpp
                  the same calls for the fake JVM of tests/crosscheck, where
                  the instructions of a call are counted
    rotation.txt  the functions, in rotation order
    wrappers.h    every wrapper of the catalog as the library exports it, for
                  the floors (bench/native): its declaration, its export
                  (RARARU_WRAPPER(nppiFree) is Java_pelora_tavic_Rararu_nppiFreeNative,
                  RARARU_WRAPPER_NAME(nppiFree) that name as a string) and its
                  trace line's format (RARARU_TRACE(nppiFree))
"""
import os
import sys

PLAIN = {"pointer", "step", "int", "enum", "byte", "short", "float", "double", "size", "point", "rect",
         "values"}
OBJECT_KINDS = {"pointer", "size", "point", "rect", "values"}
# A JNI signature's primitive descriptor -> its C type (an array of one: the
# name with "Array"; any other array or class: jobjectArray or jobject)
JNI = {"V": "void", "Z": "jboolean", "B": "jbyte", "C": "jchar", "S": "jshort", "I": "jint", "J": "jlong",
       "F": "jfloat", "D": "jdouble"}
LIBRARY = "Java_pelora_tavic_Rararu_"  # the class part of the library's exports
CHUNK = 64  # cases per switch method: far below the JIT's limit for huge methods


def descriptors(signature):
    """A JNI signature's descriptors, the parameters' then the result's."""
    out, i = [], 1
    while i < len(signature):
        if signature[i] == ")":
            i += 1
            continue
        start = i
        while signature[i] == "[":
            i += 1
        i = signature.index(";", i) + 1 if signature[i] == "L" else i + 1
        out.append(signature[start:i])
    return out


def jni_type(descriptor):
    if descriptor in JNI:
        return JNI[descriptor]
    if len(descriptor) == 2 and descriptor[0] == "[" and descriptor[1] in JNI:
        return JNI[descriptor[1]] + "Array"
    return "jobjectArray" if descriptor[0] == "[" else "jobject"


class Param:
    def __init__(self, text, descriptor):
        f = text.split(":")
        self.name = f[0]
        kind = f[1]
        self.count = None
        if "[" in kind:
            kind, rest = kind.split("[", 1)
            self.count = [int(c) for c in rest.rstrip("]").split("][")][0]
        self.kind = kind
        self.ctype = f[2]
        self.java = f[3]
        self.descriptor = descriptor

    @property
    def jni(self):
        return jni_type(self.descriptor)

    @property
    def element(self):
        """A primitive array's element letter, as the helpers switch on it."""
        return self.descriptor[1]

    def base(self):
        return self.ctype.replace("const", " ").replace("*", " ").split()[0]


class Function:
    def __init__(self, name, result, params, export, signature, trace):
        self.name = name
        self.result = result
        self.params = params
        self.export = export
        self.signature = signature
        self.trace = trace  # the text of a C string literal

    @property
    def mangled(self):
        """The NPP name as the export has it: the export less its class and its Native suffix."""
        if not (self.export.startswith(LIBRARY) and self.export.endswith("Native")):
            raise ValueError(f"{self.name}: not an export of the library: {self.export}")
        return self.export[len(LIBRARY):-len("Native")]

    def kinds(self):
        """What the fake JVM's caller of the function passes: kind and descriptor of each parameter."""
        return tuple((p.kind, p.descriptor) for p in self.params)


def read_catalog(path):
    """Every wrapper of the catalog."""
    wrappers = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, _table, result, params, export, signature, trace = line.split("|")
            d = descriptors(signature)
            texts = params.split(";") if params else []
            if len(d) != len(texts) + 1:
                raise ValueError(f"{name}: the signature {signature} does not give its {len(texts)} parameters")
            wrappers.append(Function(name, result, [Param(t, k) for t, k in zip(texts, d)], export, signature,
                                     trace))
    return wrappers


def plain(wrappers):
    """The rotation: the wrappers that answer a status and take plain parameters only."""
    return [w for w in wrappers if w.result == "status" and all(p.kind in PLAIN for p in w.params)]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
    if old != text:
        with open(path, "w") as f:
            f.write(text)


# --- the compact binding ---------------------------------------------------------------------

COMPACT_HEAD = r'''// Generated by bench/compact.py from the catalog: do not edit.
//
// A compact JNI binding of the NPP functions of the benchmark's rotation,
// written as a person writes one by hand: one small function per NPP
// function, over shared helpers out of line. It gives Java what the library
// gives for the calls of the rotation, at every log level: object
// parameters tested for null in order with the library's messages, the
// library's trace line at level 5, the parameters read in their order with
// the library's JNI calls (a pointer: IsInstanceOf pelora/Pointer, then
// nativePointer, then for a pelora/Pointer byteOffset), value arrays checked
// for length, copied in and written back after NPP, and at level 6 the
// library's lines of each pointer, each line testing the level as it is
// written. It knows nothing else: a pelora/Pointer without a native address
// (a buffer, an array of pointers) is refused, as the rotation never passes
// one.
#include <jni.h>

#include "messages.h"
#include "npp_types.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

constexpr jint kFailure = 0x10000001;

jclass pointerClass;
jfieldID nativePointerField;
jfieldID byteOffsetField;
jfieldID widthField;
jfieldID heightField;
jfieldID pointXField;
jfieldID pointYField;
jfieldID rectXField;
jfieldID rectYField;
jfieldID rectWidthField;
jfieldID rectHeightField;
std::atomic<int> logLevel{1};

inline bool logging(int level)
{
    return level <= logLevel.load(std::memory_order_relaxed);
}

__attribute__((noinline, cold)) void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

__attribute__((noinline, cold)) jint raise(JNIEnv* env, const char* className, const char* message)
{
    jclass c = env->FindClass(className);
    if (c != nullptr) {
        env->ThrowNew(c, message);
    }
    env->DeleteLocalRef(c);
    return kFailure;
}

__attribute__((noinline, cold)) jint isNull(JNIEnv* env, const char* message)
{
    return raise(env, RARARU_NULL_POINTER_EXCEPTION, message);
}

// The pointers a call has read, in parameter order: which of them are
// NativePointerObjects other than a pelora/Pointer, for their release lines.
struct Pointers {
    unsigned count = 0;
    unsigned objects = 0;  // bit k: the k-th pointer read
};

// A pelora/Pointer without a native address. The library reads on (its
// array of pointers, then its buffer); the rotation passes only device
// pointers, so this binding stops here, with the line the library prints
// before it at level 6 already printed.
__attribute__((noinline, cold)) bool notDevice(JNIEnv* env)
{
    raise(env, "java/lang/IllegalStateException", "compact binding: device pointers only");
    return false;
}

// A pointer argument: another NativePointerObject by its nativePointer, a
// pelora/Pointer holding a native address by it plus its byteOffset. False
// with an exception pending.
__attribute__((noinline)) bool readPointer(JNIEnv* env, jobject p, Pointers& read, void*& address)
{
    if (logging(6)) {
        print(RARARU_LOG_POINTER, static_cast<void*>(p));
    }
    if (!env->IsInstanceOf(p, pointerClass)) {
        if (logging(6)) {
            print(RARARU_LOG_OBJECT_POINTER);
        }
        read.objects |= 1u << read.count++;
        address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(env->GetLongField(p, nativePointerField)));
        return true;
    }
    jlong nativePointer = env->GetLongField(p, nativePointerField);
    if (nativePointer == 0) {
        return notDevice(env);
    }
    if (logging(6)) {
        print(RARARU_LOG_NATIVE_POINTER);
    }
    read.count++;
    address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
        static_cast<std::uint64_t>(nativePointer) + static_cast<std::uint64_t>(env->GetLongField(p, byteOffsetField))));
    return true;
}

// The pointers' release lines in parameter order, each testing the level as
// it is written.
__attribute__((noinline, cold)) void releaseLines(const Pointers& read)
{
    for (unsigned k = 0; k < read.count; k++) {
        if (logging(6)) {
            print((read.objects >> k) & 1 ? RARARU_LOG_RELEASE_OBJECT_POINTER : RARARU_LOG_RELEASE_NATIVE_POINTER);
        }
    }
}

// After NPP, or after a failed read with the exception pending.
inline void release(const Pointers& read)
{
    if (logging(6)) {
        releaseLines(read);
    }
}

__attribute__((noinline, cold)) jint failed(const Pointers& read)
{
    release(read);
    return kFailure;
}

__attribute__((noinline)) NppiSize readSize(JNIEnv* env, jobject s)
{
    return NppiSize{env->GetIntField(s, widthField), env->GetIntField(s, heightField)};
}

__attribute__((noinline)) NppiPoint readPoint(JNIEnv* env, jobject p)
{
    return NppiPoint{env->GetIntField(p, pointXField), env->GetIntField(p, pointYField)};
}

__attribute__((noinline)) NppiRect readRect(JNIEnv* env, jobject r)
{
    return NppiRect{env->GetIntField(r, rectXField), env->GetIntField(r, rectYField), env->GetIntField(r, rectWidthField),
        env->GetIntField(r, rectHeightField)};
}

// The first n elements of a primitive array (element letter as in JNI
// signatures) into native memory; false with an exception pending.
__attribute__((noinline)) bool valuesIn(JNIEnv* env, jarray a, void* to, jsize n, char element)
{
    if (env->GetArrayLength(a) < n) {
        raise(env, RARARU_ARRAY_INDEX_EXCEPTION, RARARU_ARRAY_TOO_SHORT);
        return false;
    }
    switch (element) {
    case 'B': env->GetByteArrayRegion(static_cast<jbyteArray>(a), 0, n, static_cast<jbyte*>(to)); break;
    case 'S': env->GetShortArrayRegion(static_cast<jshortArray>(a), 0, n, static_cast<jshort*>(to)); break;
    case 'I': env->GetIntArrayRegion(static_cast<jintArray>(a), 0, n, static_cast<jint*>(to)); break;
    case 'J': env->GetLongArrayRegion(static_cast<jlongArray>(a), 0, n, static_cast<jlong*>(to)); break;
    case 'F': env->GetFloatArrayRegion(static_cast<jfloatArray>(a), 0, n, static_cast<jfloat*>(to)); break;
    default: env->GetDoubleArrayRegion(static_cast<jdoubleArray>(a), 0, n, static_cast<jdouble*>(to)); break;
    }
    return true;
}

// And back, after NPP (the array's length cannot have changed).
__attribute__((noinline)) void valuesOut(JNIEnv* env, jarray a, const void* from, jsize n, char element)
{
    switch (element) {
    case 'B': env->SetByteArrayRegion(static_cast<jbyteArray>(a), 0, n, static_cast<const jbyte*>(from)); break;
    case 'S': env->SetShortArrayRegion(static_cast<jshortArray>(a), 0, n, static_cast<const jshort*>(from)); break;
    case 'I': env->SetIntArrayRegion(static_cast<jintArray>(a), 0, n, static_cast<const jint*>(from)); break;
    case 'J': env->SetLongArrayRegion(static_cast<jlongArray>(a), 0, n, static_cast<const jlong*>(from)); break;
    case 'F': env->SetFloatArrayRegion(static_cast<jfloatArray>(a), 0, n, static_cast<const jfloat*>(from)); break;
    default: env->SetDoubleArrayRegion(static_cast<jdoubleArray>(a), 0, n, static_cast<const jdouble*>(from)); break;
    }
}

template <class P>
inline P as(void* address)
{
    return static_cast<P>(address);
}

} // namespace

#define COMPACT(name) extern "C" JNIEXPORT jint JNICALL Java_pelora_tavic_bench_Compact_##name
#define BARE(name) extern "C" JNIEXPORT jint JNICALL Java_pelora_tavic_bench_Bare_##name

extern "C" {
'''

COMPACT_TAIL = r'''
extern "C" JNIEXPORT void JNICALL Java_pelora_tavic_bench_Compact_setLogLevel(JNIEnv*, jclass, jint level)
{
    logLevel.store(level, std::memory_order_relaxed);
}

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return -1;
    }
    jclass npo = env->FindClass("pelora/NativePointerObject");
    jclass ptr = env->FindClass("pelora/Pointer");
    jclass sz = env->FindClass("pelora/tavic/NppiSize");
    jclass pt = env->FindClass("pelora/tavic/NppiPoint");
    jclass rc = env->FindClass("pelora/tavic/NppiRect");
    if (npo == nullptr || ptr == nullptr || sz == nullptr || pt == nullptr || rc == nullptr) {
        return -1;
    }
    pointerClass = static_cast<jclass>(env->NewGlobalRef(ptr));
    nativePointerField = env->GetFieldID(npo, "nativePointer", "J");
    byteOffsetField = env->GetFieldID(ptr, "byteOffset", "J");
    widthField = env->GetFieldID(sz, "width", "I");
    heightField = env->GetFieldID(sz, "height", "I");
    pointXField = env->GetFieldID(pt, "x", "I");
    pointYField = env->GetFieldID(pt, "y", "I");
    rectXField = env->GetFieldID(rc, "x", "I");
    rectYField = env->GetFieldID(rc, "y", "I");
    rectWidthField = env->GetFieldID(rc, "width", "I");
    rectHeightField = env->GetFieldID(rc, "height", "I");
    if (pointerClass == nullptr || nativePointerField == nullptr || byteOffsetField == nullptr || widthField == nullptr
        || heightField == nullptr || pointXField == nullptr || pointYField == nullptr || rectXField == nullptr
        || rectYField == nullptr || rectWidthField == nullptr || rectHeightField == nullptr) {
        return -1;
    }
    env->DeleteLocalRef(npo);
    env->DeleteLocalRef(ptr);
    env->DeleteLocalRef(sz);
    env->DeleteLocalRef(pt);
    env->DeleteLocalRef(rc);
    return JNI_VERSION_1_6;
}
'''


def npp_declaration(f):
    params = ", ".join(f"{p.ctype} {p.name}" for p in f.params)
    return f"NppStatus NPP_API {f.name}({params});"


def jni_params(f):
    return ", ".join(f"{p.jni} {p.name}" for p in f.params)


def trace_argument(p):
    if p.kind in OBJECT_KINDS:
        return f"static_cast<void*>({p.name})"
    if p.kind in ("byte", "short"):
        return f"static_cast<int>({p.name})"
    if p.kind == "float":
        return f"static_cast<double>({p.name})"
    return p.name


def npp_argument(p):
    if p.kind == "pointer":
        return f"as<{p.ctype}>(a_{p.name})"
    if p.kind in ("size", "point", "rect"):
        return f"a_{p.name}"
    if p.kind == "values":
        return f"v_{p.name}"
    if p.kind in ("step", "int") and p.ctype in ("int", "Npp32s"):
        return p.name
    return f"static_cast<{p.ctype}>({p.name})"


def compact_function(f):
    lines = [f"COMPACT({f.mangled})(JNIEnv* env, jclass, {jni_params(f)})", "{"]
    for p in f.params:
        if p.kind in OBJECT_KINDS:
            lines.append(f"    if ({p.name} == nullptr) {{")
            lines.append(f"        return isNull(env, RARARU_NULL_PARAMETER(\"{p.name}\", \"{f.name}\"));")
            lines.append("    }")
    args = ", ".join(trace_argument(p) for p in f.params)
    lines.append("    if (logging(5)) {")
    lines.append(f"        print(\"{f.trace}\", {args});")
    lines.append("    }")
    # Read in parameter order: what fails (a short value array, a pointer
    # without an address) fails before anything after it is read, and
    # releases the pointers read before it.
    pointers = any(p.kind == "pointer" for p in f.params)
    if pointers:
        lines.append("    Pointers read;")
    fail = "failed(read)" if pointers else "kFailure"
    for p in f.params:
        if p.kind == "pointer":
            lines.append(f"    void* a_{p.name};")
            lines.append(f"    if (!readPointer(env, {p.name}, read, a_{p.name})) {{")
            lines.append(f"        return {fail};")
            lines.append("    }")
        elif p.kind in ("size", "point", "rect"):
            t, reader = {"size": ("NppiSize", "readSize"), "point": ("NppiPoint", "readPoint"),
                         "rect": ("NppiRect", "readRect")}[p.kind]
            lines.append(f"    {t} a_{p.name} = {reader}(env, {p.name});")
        elif p.kind == "values":
            lines.append(f"    {p.base()} v_{p.name}[{p.count}];")
            lines.append(f"    if (!valuesIn(env, {p.name}, v_{p.name}, {p.count}, '{p.element}')) {{")
            lines.append(f"        return {fail};")
            lines.append("    }")
    call = f"{f.name}(" + ", ".join(npp_argument(p) for p in f.params) + ")"
    values = [p for p in f.params if p.kind == "values"]
    if not values and not pointers:
        lines.append(f"    return {call};")
    else:
        lines.append(f"    jint status = {call};")
        for p in values:
            lines.append(f"    valuesOut(env, {p.name}, v_{p.name}, {p.count}, '{p.element}');")
        if pointers:
            lines.append("    release(read);")
        lines.append("    return status;")
    lines.append("}")
    return "\n".join(lines)


def bare_function(f):
    return f"BARE({f.mangled})(JNIEnv*, jclass, {jni_params(f)})\n{{\n    return 0;\n}}"


def compact_cpp(functions):
    out = [COMPACT_HEAD]
    out.extend(npp_declaration(f) for f in functions)
    out.append("}\n")
    for f in functions:
        out.append(compact_function(f) + "\n")
    for f in functions:
        out.append(bare_function(f) + "\n")
    out.append(COMPACT_TAIL)
    return "\n".join(out)


# --- Java --------------------------------------------------------------------------------------

JAVA_IMPORTS = """import pelora.NativePointerObject;
import pelora.tavic.NppiPoint;
import pelora.tavic.NppiRect;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
"""


def java_params(f):
    return ", ".join(f"{p.java} {p.name}" for p in f.params)


def natives_java(cls, doc, functions, load):
    out = [f"// Generated by bench/compact.py from the catalog: do not edit.\npackage pelora.tavic.bench;\n",
           JAVA_IMPORTS, f"/** {doc} */", f"final class {cls}", "{", "    static", "    {", load, "    }", "",
           f"    private {cls}()", "    {", "    }", ""]
    for f in functions:
        out.append(f"    static native int {f.name}({java_params(f)});")
    if cls == "Compact":
        out.append("")
        out.append("    /** The binding's log level: 5 prints its trace lines. */")
        out.append("    static native void setLogLevel(int level);")
    out.append("}")
    return "\n".join(out) + "\n"


def java_argument(p, positions):
    if p.kind == "pointer":
        k = positions["pointer"]
        positions["pointer"] += 1
        return f"F.P{k}"
    return {"step": "F.STEP", "int": "F.INT", "enum": "F.ENUM", "byte": "F.BYTE", "short": "F.SHORT",
            "float": "F.FLOAT", "double": "F.DOUBLE", "size": "F.SIZE", "point": "F.POINT",
            "rect": "F.RECT"}.get(p.kind) or f"F.{p.element}"


def verbose_functions(functions):
    """A handful of the rotation's functions compared at level 6, one of each
    way of reading pointers beside the rest: the typical call, a value array
    before the pointers and one after a pointer, two value arrays, a point, a
    rectangle, and the most pointers."""
    def kinds(f):
        return [p.kind for p in f.params]

    def first(test):
        return next((i for i, f in enumerate(functions) if test(kinds(f))), None)

    picks = [
        next((i for i, f in enumerate(functions) if f.name == "nppiAdd_8u_C1RSfs"), None),
        first(lambda k: "values" in k and "pointer" in k and k.index("values") < k.index("pointer")),
        first(lambda k: "values" in k and "pointer" in k and k.index("pointer") < k.index("values")),
        first(lambda k: k.count("values") >= 2),
        first(lambda k: "point" in k),
        first(lambda k: "rect" in k),
        max(range(len(functions)), key=lambda i: kinds(functions[i]).count("pointer")),
    ]
    chosen = []
    for i in picks:
        if i is not None and i not in chosen:
            chosen.append(i)
    return chosen


def rotation_java(functions):
    n = len(functions)
    chunks = (n + CHUNK - 1) // CHUNK
    pointers = max(sum(1 for p in f.params if p.kind == "pointer") for f in functions)
    arrays = sorted({(p.element, p.java) for f in functions for p in f.params if p.kind == "values"})
    out = ["// Generated by bench/compact.py from the catalog: do not edit.", "package pelora.tavic.bench;", "",
           JAVA_IMPORTS,
           "/**",
           " * The rotation's call sites: function i called through the library ({@link #library}), the compact",
           " * binding ({@link #compact}) or an empty native of its signature ({@link #bare}), each through the",
           " * same two switches and with the same fixtures, so that what differs is the native side alone.",
           " */",
           "final class Rotation", "{",
           f"    static final int COUNT = {n};",
           f"    static final int POINTERS = {pointers};  // the most device pointers one function takes", "",
           "    static final String[] NAMES = {"]
    for i in range(0, n, 4):
        out.append("        " + " ".join(f'"{f.name}",' for f in functions[i:i + 4]))
    out.append("    };")
    out.append("")
    out.append("    /** The functions compared at level 6 (bench/compact.py picks them). */")
    out.append("    static final int[] VERBOSE = {" + ", ".join(str(i) for i in verbose_functions(functions)) + "};")
    out.append("")
    out.append("    /** The arguments: device pointers, plain values and the value arrays, made once. */")
    out.append("    static final class F")
    out.append("    {")
    for k in range(pointers):
        out.append(f"        static final NativePointerObject P{k} = Bench.devicePointer({k});")
    out.append("        static final int STEP = 64;")
    out.append("        static final int INT = 1;")
    out.append("        static final int ENUM = 0;")
    out.append("        static final byte BYTE = 1;")
    out.append("        static final short SHORT = 1;")
    out.append("        static final float FLOAT = 1f;")
    out.append("        static final double DOUBLE = 1;")
    out.append("        static final NppiSize SIZE = new NppiSize(32, 16);")
    out.append("        static final NppiPoint POINT = new NppiPoint(1, 1);")
    out.append("        static final NppiRect RECT = new NppiRect(0, 0, 32, 16);")
    for e, java in arrays:
        out.append(f"        static final {java} {e} = new {java[:-2]}[4];")
    out.append("    }")
    for side, target in (("library", "Rararu"), ("compact", "Compact"), ("bare", "Bare")):
        out.append("")
        out.append(f"    static int {side}(int i)")
        out.append("    {")
        out.append(f"        switch (i >>> {CHUNK.bit_length() - 1}) {{")
        for c in range(chunks):
            out.append(f"        case {c}: return {side}{c}(i);")
        out.append("        default: throw new IllegalArgumentException(\"no function \" + i);")
        out.append("        }")
        out.append("    }")
        for c in range(chunks):
            out.append("")
            out.append(f"    private static int {side}{c}(int i)")
            out.append("    {")
            out.append("        switch (i) {")
            for i in range(c * CHUNK, min(n, (c + 1) * CHUNK)):
                f = functions[i]
                positions = {"pointer": 0}
                args = ", ".join(java_argument(p, positions) for p in f.params)
                method = f.name + "Native" if target == "Rararu" else f.name
                out.append(f"        case {i}: return {target}.{method}({args});")
            out.append("        default: throw new IllegalArgumentException(\"no function \" + i);")
            out.append("        }")
            out.append("    }")
    out.append("}")
    return "\n".join(out) + "\n"


# --- the fake JVM's calls ------------------------------------------------------------------------

def rotation_calls_cpp(functions):
    sigs = {}
    for f in functions:
        sigs.setdefault(f.kinds(), len(sigs))
    out = ["// Generated by bench/compact.py from the catalog: do not edit.",
           "// Every function of the rotation with a caller of its JNI function type,",
           "// for bench/native/rotation.cpp.",
           '#include "rotation.h"', "", "namespace {", ""]
    for sig, k in sigs.items():
        params = ", ".join(jni_type(d) for _, d in sig)
        out.append(f"jint call{k}(void* fn, JNIEnv* env, const RotationFixture& x)")
        out.append("{")
        out.append(f"    using Fn = jint (*)(JNIEnv*, jclass, {params});")
        args = []
        pointer = 0
        for kind, d in sig:
            if kind == "pointer":
                args.append(f"x.pointers[{pointer}]")
                pointer += 1
            elif kind == "values":
                args.append(f"static_cast<{jni_type(d)}>(x.values['{d[1]}'])")
            else:
                args.append({"step": "x.step", "int": "x.integer", "enum": "x.enumValue", "byte": "x.byteValue",
                             "short": "x.shortValue", "float": "x.floatValue", "double": "x.doubleValue",
                             "size": "x.size", "point": "x.point", "rect": "x.rect"}[kind])
        out.append(f"    return reinterpret_cast<Fn>(fn)(env, nullptr, {', '.join(args)});")
        out.append("}")
        out.append("")
    out.append("} // namespace")
    out.append("")
    out.append(f"const int rotationCount = {len(functions)};")
    out.append("const RotationFunction rotationFunctions[] = {")
    for f in functions:
        k = sigs[f.kinds()]
        out.append(f'    {{"{f.name}", "{f.export}", '
                   f'"Java_pelora_tavic_bench_Compact_{f.mangled}", "Java_pelora_tavic_bench_Bare_{f.mangled}", '
                   f"&call{k}}},")
    out.append("};")
    return "\n".join(out) + "\n"


# --- the floors' wrappers -----------------------------------------------------------------------

def wrappers_h(wrappers):
    out = ["// Generated by bench/compact.py from the catalog: do not edit.",
           "// Every wrapper as the library exports it, for the floors (bench/native):",
           "// RARARU_WRAPPER(nppiFree) is its export, RARARU_WRAPPER_NAME(nppiFree) the",
           "// export's name and RARARU_TRACE(nppiFree) its trace line's format.",
           "#pragma once", "", "#include <jni.h>", "",
           "#define RARARU_WRAPPER(function) RARARU_WRAPPER_##function",
           "#define RARARU_WRAPPER_NAME(function) RARARU_WRAPPER_STRING(RARARU_WRAPPER_##function)",
           "#define RARARU_WRAPPER_STRING(export_) RARARU_WRAPPER_QUOTE(export_)",
           "#define RARARU_WRAPPER_QUOTE(export_) #export_",
           "#define RARARU_TRACE(function) RARARU_TRACE_##function", "", 'extern "C" {']
    for w in wrappers:
        d = descriptors(w.signature)
        params = "".join(", " + jni_type(k) for k in d[:-1])
        out.append(f"JNIEXPORT {jni_type(d[-1])} JNICALL {w.export}(JNIEnv*, jclass{params});")
    out += ["}", ""]
    for w in wrappers:
        out.append(f"#define RARARU_WRAPPER_{w.name} {w.export}")
        out.append(f'#define RARARU_TRACE_{w.name} "{w.trace}"')
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: compact.py CATALOG OUT\n")
        return 2
    wrappers = read_catalog(sys.argv[1])
    functions = plain(wrappers)
    if not functions:
        sys.stderr.write("no plain wrappers in the catalog\n")
        return 1
    out = sys.argv[2]
    write(os.path.join(out, "compact.cpp"), compact_cpp(functions))
    write(os.path.join(out, "java/pelora/tavic/bench/Compact.java"), natives_java(
        "Compact", "The compact binding of the rotation's functions (bench/compact.py).", functions,
        '        System.loadLibrary(Rararu.libraryName());  // the product library first, as Floor does\n'
        '        System.loadLibrary("RararuBenchCompact");'))
    write(os.path.join(out, "java/pelora/tavic/bench/Bare.java"), natives_java(
        "Bare", "An empty native of each signature of the rotation: the call alone.", functions,
        '        Compact.setLogLevel(1);  // loads the compact library, which holds these too'))
    write(os.path.join(out, "java/pelora/tavic/bench/Rotation.java"), rotation_java(functions))
    write(os.path.join(out, "rotation_calls.cpp"), rotation_calls_cpp(functions))
    write(os.path.join(out, "rotation.txt"), "".join(f.name + "\n" for f in functions))
    write(os.path.join(out, "wrappers.h"), wrappers_h(wrappers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
