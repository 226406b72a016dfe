// Calls every export of the library through the fake JVM and writes what it
// sees, one line per observation. The same source is built for Linux, where
// it loads libRararu-linux-x86_64.so, and with mingw-w64 for Windows, where
// it loads Rararu-windows-x86_64.dll under wine; the two outputs must agree
// line for line, except for how the two C run times print "%p".
//
//   rararu_crosscheck <library> <output file>
//
// The library's standard output (its trace and log lines) goes to
// <output file>.log and is read back after every call. Each line of the
// output is
//
//   <wrapper> L<level> <case>: <observation>
//
// with the observations of a call in this order: log (each line the library
// printed), npp (each call the stand-in recorded, or none), answer,
// exception, after (each object argument as it is afterwards: what was
// written back), jni (the JNI calls made, references and holds left open;
// any broken JNI rule or misuse follows on lines of its own). JNI_OnLoad's
// lines come first, under "JNI_OnLoad <case>".
//
// Addresses that differ from run to run are written by what they point at:
// <direct3+8> is byte 8 of the driver's direct memory block 3, <array2+4>
// byte 4 of the elements of Java array 2 of the call, <image+0> the image
// an allocation answered, <host> any other host memory (a native array of
// the library). Device addresses are chosen with the top bit set, which no
// host address has, and are written as they are.
#include "calls.h"
#include "fake_jvm.h"
#include "jni_proxy.h"
#include "npp_types.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using rararu_crosscheck::TableKind;
using rararu_crosscheck::Param;
using rararu_crosscheck::Result;
using rararu_crosscheck::Wrapper;
using rararu_fake::FakeJvm;
using rararu_test::JniFunction;
using rararu_test::JniProxy;

namespace {

using Function = void (*)();

// --- the library and the stand-in, as the platform loads them ---------------

#if defined(_WIN32)
void* openLibrary(const std::string& path)
{
    // A full path makes LoadLibraryA load this very file; a bare name would go through the
    // loader's search order.
    char full[MAX_PATH];
    GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return LoadLibraryA(full);
}

// NPP is the DLL the library imports, found by the loader's own search.
void* openStandIn(const std::string&)
{
    // Finds the module only if it is already loaded, so openLibrary() has to succeed first. Null
    // otherwise, which main() reports.
    return GetModuleHandleA("npp64_42_9.dll");
}

// Null when the name is not exported. The caller casts the answer to the function's real type
// before calling it.
Function symbol(void* module, const char* name)
{
    return reinterpret_cast<Function>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
void* openLibrary(const std::string& path)
{
    // RTLD_NOW makes an unresolved function fail here, at the load, and not in the middle of some
    // wrapper's call.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// NPP is the stand-in the library was linked with, beside it.
void* openStandIn(const std::string& library)
{
    // Keeps the slash: "build/libA.so" gives "build/". Without a slash npos + 1 wraps to 0 and the
    // directory is empty.
    std::string dir = library.substr(0, library.find_last_of('/') + 1);
    // RTLD_NOLOAD answers only a library already in the process, so the driver reads the same
    // journal that the wrappers' calls write to.
    return dlopen((dir + "libnpp64_42_9.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
}

Function symbol(void* module, const char* name)
{
    return reinterpret_cast<Function>(dlsym(module, name));
}
#endif

struct StandIn {
    void (*reset)();
    void (*setStatus)(int);
    void (*setResult)(long long, double);
    void (*poke)(int, long long, const unsigned char*, int);
    int (*callCount)();
    int (*call)(int, char*, int);
    void (NPP_API* nppiFree)(void*);
};

// --- text ----------------------------------------------------------------------
// Everything the driver writes itself is formatted here, without the C run
// time's number conversions, so that only the library's own lines can show
// how a C run time prints.

std::string decimal(long long v)
{
    return std::to_string(v);
}

// Pads with zeros to at least the given digits and never cuts: hex(10, 4) is "0x000a". The do loop
// runs once even for zero, which gives "0x0".
std::string hex(std::uint64_t v, int digits = 0)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), d[v & 15]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(s.size()) < digits) {
        s.insert(s.begin(), '0');
    }
    return "0x" + s;
}

// The value's bytes land in the low end of b, which holds on little-endian machines; T may be at
// most 8 bytes wide. Bits keep apart what a decimal text might merge, such as two different NaNs.
template <class T>
std::uint64_t bitsOf(T v)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// Bytes outside printable ASCII as \xNN, so that the output is one line per
// observation whatever the library printed.
std::string escaped(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // The backslash is doubled so that a printed "\x0a" cannot be mistaken for an escaped line
        // feed.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            // hex() gives "0x0a" for a line feed; dropping its first two characters leaves "\x0a".
            out += "\\x" + hex(c, 2).substr(2);
        }
    }
    return out;
}

// --- the run ------------------------------------------------------------------------

constexpr std::uint64_t kDevice = 0xd000000000000000ull;

// Device addresses with byteOffsets that arithmetic narrower than 64 bits
// would change: negative, past 2^32, at the ends of the signed range, and
// sums that wrap. Every sum has its top bit set or is 0, so that it is
// written as it is.
struct FarOffset {
    std::uint64_t address;
    std::int64_t offset;
};
constexpr FarOffset kFarOffsets[] = {
    {kDevice, -1},                                                   // 0xcfffffffffffffff
    {kDevice, -(std::int64_t{1} << 32) - 8},                        // 0xcffffffefffffff8
    {kDevice, std::int64_t{1} << 32},                               // 0xd000000100000000
    {kDevice, (std::int64_t{1} << 33) + 0x18},                      // 0xd000000200000018
    {kDevice, 0x2fffffffffffffffLL},                                // 0xffffffffffffffff
    {0x10, INT64_MIN},                                              // 0x8000000000000010
    {0x8000000000000000ull, INT64_MAX},                             // 0xffffffffffffffff
    {0x7fffffffffffffffull, INT64_MIN + 1},                         // wraps to 0
    {0xffffffff00000000ull, std::int64_t{1} << 32},                 // wraps to 0
};
constexpr int kFarOffsetCount = static_cast<int>(sizeof kFarOffsets / sizeof kFarOffsets[0]);
constexpr int kDirectBlocks = 64;
constexpr std::size_t kDirectBytes = 512;
alignas(64) unsigned char directMemory[kDirectBlocks][kDirectBytes];

// A named span of host memory, by which address() replaces run-dependent addresses. Regions last
// for one call, as begin() clears them.
struct Region {
    std::uintptr_t start;
    std::size_t size;
    std::string name;
};

enum class Variant { Device, Direct, ArrayBacked, PointerArray, Plain, Empty };
constexpr int kVariants = 6;

class Run {
public:
    Run(FakeJvm& jvm, JniProxy& proxy, StandIn& npp, FILE* out, FILE* log)
        : jvm_(jvm), proxy_(proxy), npp_(npp), out_(out), log_(log)
    {
    }

    long lines() const { return lines_; }
    long calls() const { return calls_; }

    void scope(const std::string& s) { scope_ = s; }

    void line(const std::string& text)
    {
        std::string l = scope_ + ": " + text + "\n";
        std::fwrite(l.data(), 1, l.size(), out_);
        // Counted for the summary line at the end of the run.
        lines_++;
    }

    // What the library printed since the last look, line by line.
    void logLines()
    {
        // Text still in the stream's buffer is not in the file yet and would be reported under a
        // later call.
        std::fflush(stdout);
        std::string text;
        char buffer[4096];
        std::size_t n;
        // Past the end of a file that has grown since, Microsoft's C run time
        // reads again only after a seek.
        std::clearerr(log_);
        std::fseek(log_, 0, SEEK_CUR);
        while ((n = std::fread(buffer, 1, sizeof buffer, log_)) > 0) {
            text.append(buffer, n);
        }
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                // An unfinished last line is still written, and marked, so that a missing line end
                // shows as a difference.
                line("log " + escaped(text.substr(start)) + " (no line end)");
                break;
            }
            line("log " + escaped(text.substr(start, end - start)));
            start = end + 1;
        }
    }

    // --- addresses ---

    void region(const void* start, std::size_t size, const std::string& name)
    {
        // address() takes the first region that matches, so where spans overlap the one registered
        // earlier gives the name.
        regions_.push_back({reinterpret_cast<std::uintptr_t>(start), size, name});
    }

    std::string address(std::uint64_t v) const
    {
        // Null and device addresses are the same in each run, so they are written as numbers.
        if (v == 0 || v >= 0x8000000000000000ull) {
            return hex(v);
        }
        for (const Region& r : regions_) {
            // Comparing the distance with the size avoids start + size, which could wrap. The byte
            // just past the end does not belong to the region.
            if (v >= r.start && v - r.start < r.size) {
                return "<" + r.name + "+" + decimal(static_cast<long long>(v - r.start)) + ">";
            }
        }
        return "<host>";
    }

    // A journal line with its addresses written by what they point at; the
    // "0x" after a "/" is the bits of a floating-point value.
    std::string journal(const std::string& s) const
    {
        std::string out;
        for (std::size_t i = 0; i < s.size();) {
            // "=0xd000000010000000" is taken as an address, while the bits in "1.5/0x3fc00000" are
            // copied unchanged.
            if (s.compare(i, 2, "0x") == 0 && (i == 0 || s[i - 1] != '/')) {
                std::size_t j = i + 2;
                // strchr also finds the terminating zero of its string, hence the separate test
                // for a zero character.
                while (j < s.size() && std::strchr("0123456789abcdef", s[j]) != nullptr && s[j] != 0) {
                    j++;
                }
                out += address(std::strtoull(s.substr(i + 2, j - i - 2).c_str(), nullptr, 16));
                i = j;
            } else {
                out += s[i++];
            }
        }
        return out;
    }

    // --- objects as they are ---

    std::string element(jobject array, char type, jsize i)
    {
        const unsigned char* d = static_cast<const unsigned char*>(jvm_.arrayData(array));
        // The argument only supplies the type; its value is overwritten. memcpy reads the element
        // whatever the alignment of the array's data.
        auto at = [&](auto v) {
            std::memcpy(&v, d + sizeof v * static_cast<std::size_t>(i), sizeof v);
            return v;
        };
        switch (type) {
        case 'Z': return decimal(at(jboolean{}));
        case 'B': return decimal(at(jbyte{}));
        case 'C': return decimal(at(jchar{}));
        case 'S': return decimal(at(jshort{}));
        case 'I': return decimal(at(jint{}));
        case 'J': return decimal(at(jlong{}));
        // Floating-point elements are written as bits, padded to their full width, so no number
        // conversion can hide a difference.
        case 'F': return hex(bitsOf(at(jfloat{})), 8);
        default: return hex(bitsOf(at(jdouble{})), 16);
        }
    }

    // Writes an object as text, recursively. Arrays are tried first, then buffers, and what is
    // left is written field by field. It reads through the fake JVM directly, so it adds nothing
    // to the JNI calls the proxy counts.
    std::string describe(jobject o, int depth = 0)
    {
        if (o == nullptr) {
            return "null";
        }
        // Ends the recursion where objects are nested deeply or refer to each other.
        if (depth > 6) {
            return "...";
        }
        if (jvm_.isArray(o)) {
            char type = jvm_.elementType(o);
            std::string s = "[";
            for (jsize i = 0; i < jvm_.length(o); i++) {
                s += (i ? "," : "") + (type == 'L' ? describe(jvm_.element(o, i), depth + 1) : element(o, type, i));
            }
            return s + "]";
        }
        std::string s = jvm_.className(o) + "{";
        FakeJvm::BufferState b;
        if (jvm_.bufferState(o, &b)) {
            if (b.direct) {
                s += "address=" + address(reinterpret_cast<std::uintptr_t>(b.address)) + ";capacity="
                    + decimal(b.capacity) + ";bytes=";
                // Reads 16 bytes whatever the capacity, so a direct buffer must have that many;
                // the driver's have 512. This reaches far enough to show a four-byte poke at byte
                // offset 8.
                for (int i = 0; i < 16; i++) {
                    s += hex(static_cast<const unsigned char*>(b.address)[i], 2).substr(2);
                }
            } else {
                s += "array=" + describe(b.array, depth + 1);
            }
            return s + "}";
        }
        bool first = true;
        for (const FakeJvm::FieldValue& f : jvm_.fields(o)) {
            s += (first ? "" : ";") + f.name + "=";
            first = false;
            switch (f.signature[0]) {
            // Only nativePointer holds an address; other long fields, such as byteOffset, are
            // plain numbers.
            case 'J': s += f.name == "nativePointer" ? address(static_cast<std::uint64_t>(f.value.j)) : decimal(f.value.j); break;
            case 'I': s += decimal(f.value.i); break;
            case 'S': s += decimal(f.value.s); break;
            case 'F': s += hex(bitsOf(f.value.f), 8); break;
            case 'D': s += hex(bitsOf(f.value.d), 16); break;
            default: s += describe(f.value.l, depth + 1); break;
            }
        }
        return s + "}";
    }

    // --- Java arguments ---

    jobject devicePointer(std::uint64_t address, jlong byteOffset)
    {
        // The address and the byte offset go into separate fields, so adding them is left to the
        // library.
        jobject p = jvm_.newObject("pelora/Pointer");
        set(p, "nativePointer", static_cast<jlong>(address));
        set(p, "byteOffset", byteOffset);
        return p;
    }

    // Only nativePointer is set here, as this class stands for pointers without a byte offset.
    jobject plainPointer(std::uint64_t address)
    {
        jobject p = jvm_.newObject("pelora/TestPointers$1");
        set(p, "nativePointer", static_cast<jlong>(address));
        return p;
    }

    // field is "buffer" or "pointers", and value must be an object of the kind that field holds.
    // The native address is left as the new object has it.
    jobject pointerWith(const char* field, jobject value, jlong byteOffset)
    {
        jobject p = jvm_.newObject("pelora/Pointer");
        jvalue v{};
        v.l = value;
        jvm_.setField(p, field, v);
        set(p, "byteOffset", byteOffset);
        return p;
    }

    jobject directPointer(jlong byteOffset)
    {
        // Blocks are handed out in order from 0 for each call, so the same case names the same
        // blocks in each run. A call that needed more than 64 would start to share them.
        int block = direct_++ % kDirectBlocks;
        unsigned char* memory = directMemory[block];
        for (std::size_t i = 0; i < kDirectBytes; i++) {
            // The block number shifts the pattern, so neighbouring blocks differ. Any 256 bytes in
            // a row are all different, because 5 is odd.
            memory[i] = static_cast<unsigned char>(i * 5 + static_cast<std::size_t>(block));
        }
        region(memory, kDirectBytes, "direct" + decimal(block));
        return pointerWith("buffer", jvm_.newDirectBuffer(memory, kDirectBytes), byteOffset);
    }

    jarray array(char type, jsize n)
    {
        jarray a = jvm_.newArray(type, n);
        // An empty array still gets a region of one byte, so that its address can be named. The
        // number follows the order of creation within the call.
        region(jvm_.arrayData(a), std::max<std::size_t>(1, size(type) * static_cast<std::size_t>(n)),
            "array" + decimal(arrays_++));
        return a;
    }

    // With readOnly the buffer is neither direct nor gives its array, which is what the "unusable
    // buffer" case needs.
    jobject arrayPointer(char type, jsize n, jlong byteOffset, bool readOnly = false)
    {
        jarray a = array(type, n);
        auto* d = static_cast<unsigned char*>(jvm_.arrayData(a));
        for (std::size_t i = 0; i < size(type) * static_cast<std::size_t>(n); i++) {
            // Counts up from 0x30 per byte and wraps after 256 bytes, so a shifted read or write
            // shows in the elements.
            d[i] = static_cast<unsigned char>(0x30 + i);
        }
        return pointerWith("buffer", jvm_.newArrayBuffer(a, readOnly), byteOffset);
    }

    // A pelora/Pointer holding pointers of every kind: a device pointer with
    // an offset, one that is not a pelora/Pointer, null, a direct and an
    // array-backed buffer, a nested array of pointers and an empty pointer.
    jobject pointerArray(int seed)
    {
        jobjectArray nested = jvm_.newObjectArray("pelora/NativePointerObject", 1);
        jvm_.setElement(nested, 0, devicePointer(kDevice + 0x3000000ull * seed, 0));
        // Slot 2 is never set and stays null.
        jobjectArray e = jvm_.newObjectArray("pelora/NativePointerObject", 7);
        jvm_.setElement(e, 0, devicePointer(kDevice + 0x2000000ull * seed, 32));
        jvm_.setElement(e, 1, plainPointer(kDevice + 0x2000000ull * seed + 0x100000));
        jvm_.setElement(e, 3, directPointer(16));
        jvm_.setElement(e, 4, arrayPointer('S', 8, 2));
        jvm_.setElement(e, 5, pointerWith("pointers", nested, 0));
        jvm_.setElement(e, 6, jvm_.newObject("pelora/Pointer"));
        return pointerWith("pointers", e, 0);
    }

    jobject pointerObject(Variant v, int seed)
    {
        switch (v) {
        case Variant::Device: return devicePointer(kDevice + 0x10000000ull * seed, 16 * seed);
        case Variant::Direct: return directPointer(8);
        case Variant::ArrayBacked: return arrayPointer('F', 64, 4);
        case Variant::PointerArray: return pointerArray(seed);
        case Variant::Plain: return plainPointer(kDevice + 0x10000000ull * seed + 0x80);
        case Variant::Empty: return jvm_.newObject("pelora/Pointer");
        }
        return nullptr;
    }

    static std::size_t size(char type)
    {
        // What is not listed, 'J' and 'D' here, counts as 8 bytes wide.
        return type == 'B' || type == 'Z' ? 1 : type == 'S' || type == 'C' ? 2 : type == 'I' || type == 'F' ? 4 : 8;
    }

    static char arrayType(const std::string& javaType)
    {
        static const char* const names[] = {"byte", "short", "int", "long", "float", "double"};
        static const char types[] = {'B', 'S', 'I', 'J', 'F', 'D'};
        for (int i = 0; i < 6; i++) {
            // The bracket is part of the comparison: "int[]" gives 'I' and "double[][]" gives 'D',
            // while a type that is not an array of these six gives 0.
            if (javaType.compare(0, std::strlen(names[i]) + 1, std::string(names[i]) + "[") == 0) {
                return types[i];
            }
        }
        return 0;
    }

    void set(jobject o, const char* field, jlong v)
    {
        // jvalue is a union, so the member written has to match the field's type: j here for long
        // fields, i in setInt().
        jvalue x{};
        x.j = v;
        jvm_.setField(o, field, x);
    }

    void setInt(jobject o, const char* field, jint v)
    {
        jvalue x{};
        x.i = v;
        jvm_.setField(o, field, x);
    }

    // Element k of a primitive array, from an integral value.
    void store(jarray a, char type, jsize k, long long v)
    {
        auto* d = static_cast<unsigned char*>(jvm_.arrayData(a));
        // The type of x decides both the width written and the element's position, so each case
        // below converts before it calls put.
        auto put = [&](auto x) { std::memcpy(d + sizeof x * static_cast<std::size_t>(k), &x, sizeof x); };
        switch (type) {
        case 'B': put(static_cast<jbyte>(v)); break;
        case 'S': put(static_cast<jshort>(v)); break;
        case 'I': put(static_cast<jint>(v)); break;
        case 'J': put(static_cast<jlong>(v)); break;
        case 'F': put(static_cast<jfloat>(v)); break;
        default: put(static_cast<jdouble>(v)); break;
        }
    }

    // The values of one argument set: 0 those of the Java sweep, 1 the
    // extremes of each Java type, 2 fractions and tiny magnitudes (floats
    // and doubles below the normal range among them).
    static long long integral(int set, char type, int seed, int k)
    {
        // The largest value of the type; a type other than the three named counts as long.
        long long max = type == 'B' ? 127 : type == 'S' ? 32767 : type == 'I' ? 2147483647LL : 9223372036854775807LL;
        switch (set) {
        // Alternating signs, with the position in the hundreds: seed 2 gives -201, then 202.
        case 0: return (k % 2 == 0 ? -1 : 1) * (100LL * seed + k + 1);
        // Alternates between the two ends and moves inward: for an int with seed 1, -2147483647
        // and then 2147483645. Taken from left to right, -max - 1 is exactly the smallest value,
        // so the long case does not overflow.
        case 1: return k % 2 == 0 ? -max - 1 + seed + k : max - seed - k;
        // Small negative numbers: seed 2 gives -2, -4, -6.
        default: return -(k + 1) * seed;
        }
    }

    static double real(int set, int seed, int k, bool isFloat)
    {
        switch (set) {
        case 0: return (k % 2 == 0 ? -1 : 1) * (100.0 * seed + k + 1);
        // Close to the largest finite value of the type. The divisor cannot be zero, as seeds
        // start at 1 and k at 0.
        case 1: return (k % 2 == 0 ? -1 : 1) * (isFloat ? 3.0e38 : 1.0e300) / (seed + k);
        // An odd sum gives a multiple of a subnormal number, an even one a third: seed 1 with k 0
        // gives 1.0e-40 for a float, with k 1 it gives 2/3.
        default: return (seed + k) % 2 ? (isFloat ? 1.0e-40 : 5.0e-324) * (seed + k) : (seed + k) / 3.0;
        }
    }

    void storeReal(jarray a, char type, jsize k, double v)
    {
        auto* d = static_cast<unsigned char*>(jvm_.arrayData(a));
        if (type == 'F') {
            // Rounds the double to the nearest float; values such as 1.0e-40 become subnormal
            // here.
            auto f = static_cast<jfloat>(v);
            std::memcpy(d + 4 * static_cast<std::size_t>(k), &f, 4);
        } else {
            std::memcpy(d + 8 * static_cast<std::size_t>(k), &v, 8);
        }
    }

    // The three complex types differ in the jvalue member that carries the parts. Set 0 uses re
    // and im from below: seed 2 and k 1 give -21 and 30015. The other sets number the parts 2k and
    // 2k + 1, so no two parts of an array share an index.
    jobject complexObject(const std::string& type, int seed, int k)
    {
        jobject o = jvm_.newObject("pelora/tavic/types/" + type);
        int re = -(10 * seed + k);
        int im = 30000 + 7 * seed + k;
        jvalue a{}, b{};
        if (type == "Npp16sc") {
            a.s = static_cast<jshort>(set_ == 0 ? re : integral(set_, 'S', seed, 2 * k));
            b.s = static_cast<jshort>(set_ == 0 ? im : integral(set_, 'S', seed, 2 * k + 1));
        } else if (type == "Npp32sc") {
            // Multiplied so that the real part does not fit 16 bits: -21 becomes -2100000, and a
            // mix-up with the 16-bit type would show.
            a.i = static_cast<jint>(set_ == 0 ? re * 100000 : integral(set_, 'I', seed, 2 * k));
            b.i = static_cast<jint>(set_ == 0 ? im : integral(set_, 'I', seed, 2 * k + 1));
        } else {
            // The half makes a conversion through an integer visible.
            a.f = set_ == 0 ? static_cast<jfloat>(re) + 0.5f : static_cast<jfloat>(real(set_, seed, 2 * k, true));
            b.f = set_ == 0 ? static_cast<jfloat>(im) : static_cast<jfloat>(real(set_, seed, 2 * k + 1, true));
        }
        jvm_.setField(o, "re", a);
        jvm_.setField(o, "im", b);
        return o;
    }

    jobject valueObject(const char* cls, std::initializer_list<const char*> fields, int seed,
        std::initializer_list<jint> sweep)
    {
        jobject o = jvm_.newObject(cls);
        int k = 0;
        auto s = sweep.begin();
        for (const char* f : fields) {
            setInt(o, f, set_ == 0 ? *s++ : static_cast<jint>(integral(set_, 'I', seed, k++)));
        }
        return o;
    }

    // The argument of parameter i, distinct per position; pointer parameters
    // as the variant says. Every table kind has its case and there is no
    // default: a kind without one does not compile.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
    jvalue argument(const Wrapper& w, int i, Variant pointerVariant)
    {
        const Param& p = w.params[i];
        int seed = i + 1;
        jvalue v{};
        switch (p.kind) {
        case TableKind::Pointer:
            v.l = pointerObject(pointerVariant, seed);
            break;
        case TableKind::Step:
            v.i = set_ == 0 ? 1000 + seed : static_cast<jint>(integral(set_, 'I', seed, 1));
            break;
        case TableKind::Enum:
            v.i = set_ == 0 ? 70 + seed : static_cast<jint>(integral(set_, 'I', seed, 0));
            break;
        case TableKind::Int:
            if (set_ == 0) {
                v.i = w.result == Result::TypedPointer ? 16 * seed + 3
                    : std::strcmp(p.element, "Npp16u") == 0 ? 70000 + seed : -(1 << 20) - seed;
            } else {
                v.i = static_cast<jint>(integral(set_, 'I', seed, 0));
            }
            break;
        case TableKind::Byte:
            // printable in the trace's %c for sets 1 and 2
            v.b = static_cast<jbyte>(set_ == 0 ? 0xC0 + seed : set_ == 1 ? 0x7f - seed : 0x20 + seed);
            break;
        case TableKind::Short:
            v.s = static_cast<jshort>(set_ == 0 ? 0x8000 + seed : integral(set_, 'S', seed, 1));
            break;
        case TableKind::Float:
            v.f = set_ == 0 ? 1.5f + static_cast<float>(seed) : static_cast<jfloat>(real(set_, seed, 0, true));
            break;
        case TableKind::Double:
            v.d = set_ == 0 ? 2.25 + seed : real(set_, seed, 0, false);
            break;
        case TableKind::Size:
            v.l = valueObject("pelora/tavic/NppiSize", {"width", "height"}, seed, {640 + seed, 480 + seed});
            break;
        case TableKind::Point:
            v.l = valueObject("pelora/tavic/NppiPoint", {"x", "y"}, seed, {-seed, 2 * seed});
            break;
        case TableKind::Rect:
            v.l = valueObject("pelora/tavic/NppiRect", {"x", "y", "width", "height"}, seed,
                {seed, -seed, 64 + seed, 32 + seed});
            break;
        case TableKind::Complex:
            v.l = complexObject(p.javaType, seed, 0);
            break;
        case TableKind::Complexes: {
            std::string type(p.javaType, std::strlen(p.javaType) - 2);
            jobjectArray a = jvm_.newObjectArray("pelora/tavic/types/" + type, p.counts[0] + 1);
            for (int k = 0; k <= p.counts[0]; k++) {
                jvm_.setElement(a, k, complexObject(type, seed, k));
            }
            v.l = a;
            break;
        }
        case TableKind::Values: {
            char type = arrayType(p.javaType);
            jarray a = array(type, p.counts[0] + 1);
            for (int k = 0; k <= p.counts[0]; k++) {
                if (type == 'F' || type == 'D') {
                    storeReal(a, type, k, real(set_, seed, k, type == 'F'));
                } else {
                    store(a, type, k, integral(set_, type, seed, k));
                }
            }
            v.l = a;
            break;
        }
        case TableKind::Pointers: {
            jobjectArray a = jvm_.newObjectArray("pelora/NativePointerObject", p.counts[0] + 1);
            for (int k = 0; k <= p.counts[0]; k++) {
                std::uint64_t address = kDevice + 0x1000000ull * seed + 0x1000ull * k;
                jvm_.setElement(a, k, k % 2 == 0 ? devicePointer(address, 8 * k) : plainPointer(address));
            }
            v.l = a;
            break;
        }
        case TableKind::Matrix: {
            char type = arrayType(p.javaType);
            jobjectArray rows = jvm_.newObjectArray(type == 'F' ? "[F" : "[D", p.counts[0] + 1);
            for (int r = 0; r <= p.counts[0]; r++) {
                jarray row = array(type, p.counts[1] + 1);
                for (int c = 0; c <= p.counts[1]; c++) {
                    double x = set_ == 0 ? seed + r * 0.5 + c * 0.25 : real(set_, seed, r * (p.counts[1] + 1) + c, type == 'F');
                    auto* d = static_cast<unsigned char*>(jvm_.arrayData(row));
                    if (type == 'F') {
                        float f = static_cast<float>(x);
                        std::memcpy(d + 4 * c, &f, 4);
                    } else {
                        std::memcpy(d + 8 * c, &x, 8);
                    }
                }
                jvm_.setElement(rows, r, row);
            }
            v.l = rows;
            break;
        }
        case TableKind::Result: {
            char type = arrayType(p.javaType);
            jarray a = array(type, 2);
            store(a, type, 0, set_ == 0 ? 111 : integral(set_, 'I', seed, 0));
            store(a, type, 1, set_ == 0 ? 222 : integral(set_, 'I', seed, 1));
            v.l = a;
            break;
        }
        }
        return v;
    }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

    // --- one call ---

    struct Poke {
        // Counted from 0 in the wrapper's parameters and used as is for NPP's arguments, so the
        // two orders have to agree.
        int argument;
        std::vector<unsigned char> bytes;
    };

    struct Call {
        std::string name;
        std::vector<jvalue> args;
        std::vector<Poke> pokes;
        int status = 0;
    };

    // Starts a call's objects: everything made from here on is dropped when
    // perform() is done with the call.
    void begin()
    {
        mark_ = jvm_.mark();
        // Regions and both counters restart, so names such as <array0+4> depend on the case alone
        // and not on what ran before it.
        regions_.clear();
        arrays_ = 0;
        direct_ = 0;
    }

    static std::vector<unsigned char> pattern(int argument, std::size_t n)
    {
        static const unsigned char p[] = {0x5B, 0xC6, 0x3D, 0x7E, 0x81, 0x12, 0xF4, 0x69};
        std::vector<unsigned char> b(n);
        for (std::size_t i = 0; i < n; i++) {
            // The first byte names the argument, so a write that lands in the wrong array is
            // recognised: argument 2 with four bytes gives a2 c6 3d 7e.
            b[i] = i == 0 ? static_cast<unsigned char>(0xA0 + argument) : p[i % 8];
        }
        return b;
    }

    // The width of one whole element, both parts together for a complex type. A name not listed
    // counts as 4 bytes, so a new 8-byte type has to be added here or its poke covers only half of
    // it.
    static std::size_t elementBytes(const char* element)
    {
        std::string e = element;
        if (e == "Npp8u" || e == "Npp8s") return 1;
        if (e == "Npp16u" || e == "Npp16s") return 2;
        if (e == "Npp64u" || e == "Npp64s" || e == "Npp64f" || e == "double" || e == "Npp32sc" || e == "Npp32fc") {
            return 8;
        }
        return 4;  // int, Npp32s, Npp32u, Npp32f, float, Npp16sc
    }

    void perform(const Wrapper& w, Function f, const Call& c)
    {
        scope(scope_prefix_ + " " + c.name);
        proxy_.reset();
        jvm_.clearMisuse();
        npp_.reset();
        npp_.setStatus(c.status);
        npp_.setResult(4321, 6.5);
        for (const Poke& p : c.pokes) {
            npp_.poke(p.argument, 0, p.bytes.data(), static_cast<int>(p.bytes.size()));
        }
        std::fflush(stdout);
        rararu_crosscheck::Answer answer = w.call(f, proxy_.env(), rararu_class_, c.args.data());
        std::fflush(stdout);
        calls_++;

        jthrowable thrown = jvm_.pendingException();
        std::uint64_t image = 0;
        if (w.result == Result::TypedPointer && answer.object != nullptr) {
            image = static_cast<std::uint64_t>(jvm_.getField(answer.object, "nativePointer").j);
            // the stand-in's images here are far smaller than 16 MiB
            region(reinterpret_cast<void*>(static_cast<std::uintptr_t>(image)), std::size_t{1} << 24, "image");
        }
        logLines();
        int n = npp_.callCount();
        for (int i = 0; i < n; i++) {
            std::vector<char> b(4096);
            int len = npp_.call(i, b.data(), static_cast<int>(b.size()));
            if (len >= static_cast<int>(b.size())) {
                b.resize(static_cast<std::size_t>(len) + 1);
                npp_.call(i, b.data(), static_cast<int>(b.size()));
            }
            line("npp " + journal(b.data()));
        }
        if (n == 0) {
            line("npp none");
        }
        switch (w.result) {
        case Result::Status: line("answer " + decimal(answer.status)); break;
        case Result::TypedPointer: line("answer " + describe(answer.object)); break;
        case Result::None: line("answer void"); break;
        }
        line(thrown == nullptr ? std::string("exception none")
                               : "exception " + jvm_.className(thrown) + ": " + jvm_.stringText(thrown));
        jvm_.clearException();
        for (int i = 0; i < w.paramCount; i++) {
            if (!w.params[i].scalar && c.args[static_cast<std::size_t>(i)].l != nullptr) {
                line(std::string("after ") + w.params[i].name + " " + describe(c.args[static_cast<std::size_t>(i)].l));
            }
        }
        jniLine();
        if (image != 0) {
            npp_.nppiFree(reinterpret_cast<void*>(static_cast<std::uintptr_t>(image)));
        }
        proxy_.reset();
        jvm_.release(mark_);
    }

    // The JNI calls of the last call: how many, a digest of their sequence,
    // what was left open, and any broken rule.
    void jniLine()
    {
        // An FNV-1a style hash over the function numbers. It depends on the order, so the same
        // calls in another sequence give another digest even though the count is equal.
        std::uint32_t digest = 2166136261u;
        for (const JniProxy::Call& c : proxy_.record()) {
            digest = (digest ^ static_cast<std::uint32_t>(c.function)) * 16777619u;
        }
        line("jni " + decimal(proxy_.calls()) + " calls (" + hex(digest, 8) + "), open: "
            + decimal(proxy_.openLocalRefs()) + " local, " + decimal(proxy_.openGlobalRefs()) + " global, "
            + decimal(proxy_.openArrayHolds()) + " holds");
        for (const std::string& v : proxy_.violations()) {
            // Written only when there is something to tell, so a correct call has the single jni
            // line.
            line("jni rule broken: " + v);
        }
        for (const std::string& m : jvm_.misuse()) {
            line("jni misuse: " + m);
        }
    }

    // --- the cases of one wrapper ---

    Call sweepCall(const Wrapper& w, const std::string& name, Variant variant = Variant::Device)
    {
        Call c;
        c.name = name;
        // Built from left to right, which fixes the numbers of the arrays and direct blocks.
        // begin() has to run before this.
        for (int i = 0; i < w.paramCount; i++) {
            c.args.push_back(argument(w, i, variant));
        }
        return c;
    }

    // What NPP writes into host memory it was given: the first element of
    // every array it gets a copy of.
    void pokeCopies(const Wrapper& w, Call& c)
    {
        for (int i = 0; i < w.paramCount; i++) {
            const Param& p = w.params[i];
            if (p.kind == TableKind::Values || p.kind == TableKind::Matrix || p.kind == TableKind::Complexes) {
                c.pokes.push_back({i, pattern(i, elementBytes(p.element))});
            }
        }
    }

    void wrapper(const Wrapper& w, int index, Function f, int level)
    {
        scope_prefix_ = std::string(w.name) + " L" + decimal(level);
        f_ = f;
        // Every argument, in three sets of values, each with a status of
        // its own from NPP, NPP writing into the copies.
        static const char* const sets[] = {"call", "extremes", "fractions"};
        static const int statuses[] = {0, -1003, 7};
        for (int set = 0; set < 3; set++) {
            begin();
            set_ = set;
            Call c = sweepCall(w, std::string(sets[set]) + " status " + decimal(statuses[set]));
            set_ = 0;
            c.status = statuses[set];
            pokeCopies(w, c);
            perform(w, f, c);
        }
        // Each object parameter null in turn.
        for (int i = 0; i < w.paramCount; i++) {
            if (!w.params[i].scalar) {
                begin();
                Call c = sweepCall(w, std::string("null ") + w.params[i].name);
                c.args[static_cast<std::size_t>(i)].l = nullptr;
                perform(w, f, c);
            }
        }
        for (int i = 0; i < w.paramCount; i++) {
            const Param& p = w.params[i];
            std::size_t at = static_cast<std::size_t>(i);
            if (p.counts[0] > 0) {
                // One element short; for a matrix also one row short.
                begin();
                Call c = sweepCall(w, std::string("short ") + p.name);
                if (p.kind == TableKind::Values) {
                    c.args[at].l = array(arrayType(p.javaType), p.counts[0] - 1);
                } else {
                    jobject a = c.args[at].l;
                    jobjectArray shorter = jvm_.newObjectArray(elementClass(p), p.counts[0] - 1);
                    for (int k = 0; k < p.counts[0] - 1; k++) {
                        jvm_.setElement(shorter, k, jvm_.element(a, k));
                    }
                    c.args[at].l = shorter;
                }
                perform(w, f, c);
                if (p.kind == TableKind::Matrix) {
                    begin();
                    Call r = sweepCall(w, std::string("short row ") + p.name);
                    jvm_.setElement(static_cast<jobjectArray>(r.args[at].l), p.counts[0] - 1,
                        array(arrayType(p.javaType), p.counts[1] - 1));
                    perform(w, f, r);
                }
            }
            if (p.kind == TableKind::Complexes || p.kind == TableKind::Pointers || p.kind == TableKind::Matrix) {
                // A null among the first n elements, and one past them.
                for (int k : {p.counts[0] - 1, p.counts[0]}) {
                    begin();
                    Call c = sweepCall(w, std::string(k < p.counts[0] ? "null element " : "null past ") + p.name);
                    jvm_.setElement(static_cast<jobjectArray>(c.args[at].l), k, nullptr);
                    perform(w, f, c);
                }
            }
            if (p.kind == TableKind::Result) {
                begin();
                Call c = sweepCall(w, std::string("empty ") + p.name);
                c.args[at].l = array(arrayType(p.javaType), 0);
                perform(w, f, c);
            }
        }
        if (std::count_if(w.params, w.params + w.paramCount, [](const Param& p) { return p.kind == TableKind::Pointer; })) {
            // Pointer objects of every kind, NPP writing through those that
            // lead to host memory.
            begin();
            Call c;
            c.name = "views";
            int j = 0;
            for (int i = 0; i < w.paramCount; i++) {
                if (w.params[i].kind != TableKind::Pointer) {
                    c.args.push_back(argument(w, i, Variant::Device));
                    continue;
                }
                auto v = static_cast<Variant>((j++ + index) % kVariants);
                c.args.push_back(argument(w, i, v));
                if (v == Variant::Direct || v == Variant::ArrayBacked) {
                    c.pokes.push_back({i, pattern(i, 4)});
                } else if (v == Variant::PointerArray) {
                    std::vector<unsigned char> b(8);
                    std::uint64_t replaced = kDevice + 0x77000000ull + static_cast<std::uint64_t>(i);
                    std::memcpy(b.data(), &replaced, 8);
                    c.pokes.push_back({i, b});
                }
            }
            perform(w, f, c);
            // A buffer that is neither direct nor gives its array.
            begin();
            Call u = sweepCall(w, "unusable buffer");
            for (int i = 0; i < w.paramCount; i++) {
                if (w.params[i].kind == TableKind::Pointer) {
                    u.args[static_cast<std::size_t>(i)].l = arrayPointer('B', 16, 0, true);
                    break;
                }
            }
            perform(w, f, u);
            // Byte offsets past the end of a Java array and of a direct
            // buffer: refused with the parameter's and the function's names.
            for (int k = 0; k < 2; k++) {
                begin();
                Call o = sweepCall(w, k == 0 ? "offset past an array" : "offset past a direct buffer");
                for (int i = 0; i < w.paramCount; i++) {
                    if (w.params[i].kind == TableKind::Pointer) {
                        o.args[static_cast<std::size_t>(i)].l = k == 0 ? arrayPointer('I', 4, 17)
                            : directPointer(static_cast<jlong>(kDirectBytes) + 1);
                        break;
                    }
                }
                perform(w, f, o);
            }
        }
        farOffsets(w, index);
    }

    jobject farPointer(int row)
    {
        const FarOffset& f = kFarOffsets[row % kFarOffsetCount];
        return devicePointer(f.address, f.offset);
    }

    // Device pointers whose byteOffsets only 64-bit sums keep: each pointer
    // parameter and each plane of an array of planes one of them, and then
    // the first pointer parameter an array of pointers holding every one of
    // them (what is written back into the elements shows the sums too).
    void farOffsets(const Wrapper& w, int index)
    {
        bool pointers = false;
        begin();
        Call c = sweepCall(w, "far device offsets");
        for (int i = 0; i < w.paramCount; i++) {
            const Param& p = w.params[i];
            std::size_t at = static_cast<std::size_t>(i);
            if (p.kind == TableKind::Pointer) {
                c.args[at].l = farPointer(index + i);
                pointers = true;
            } else if (p.kind == TableKind::Pointers) {
                for (int k = 0; k <= p.counts[0]; k++) {
                    jvm_.setElement(static_cast<jobjectArray>(c.args[at].l), k, farPointer(index + i + k));
                }
                pointers = true;
            }
        }
        if (!pointers) {
            jvm_.release(mark_);
            return;
        }
        perform(w, f_, c);
        if (std::none_of(w.params, w.params + w.paramCount, [](const Param& p) { return p.kind == TableKind::Pointer; })) {
            return;
        }
        begin();
        Call a = sweepCall(w, "far device offsets in an array of pointers");
        for (int i = 0; i < w.paramCount; i++) {
            if (w.params[i].kind == TableKind::Pointer) {
                // enough entries for what the first pointer of any table uses
                jobjectArray e = jvm_.newObjectArray("pelora/NativePointerObject", kFarOffsetCount);
                for (int k = 0; k < kFarOffsetCount; k++) {
                    jvm_.setElement(e, k, farPointer(index + k));
                }
                a.args[static_cast<std::size_t>(i)].l = pointerWith("pointers", e, 0);
                break;
            }
        }
        perform(w, f_, a);
    }

    static std::string elementClass(const Param& p)
    {
        if (p.kind == TableKind::Pointers) {
            return "pelora/NativePointerObject";
        }
        if (p.kind == TableKind::Matrix) {
            return arrayType(p.javaType) == 'F' ? "[F" : "[D";
        }
        return "pelora/tavic/types/" + std::string(p.javaType, std::strlen(p.javaType) - 2);
    }

    void setRararuClass(jclass c) { rararu_class_ = c; }

private:
    FakeJvm& jvm_;
    JniProxy& proxy_;
    StandIn& npp_;
    FILE* out_;
    FILE* log_;
    std::string scope_;
    std::string scope_prefix_;
    long lines_ = 0;
    long calls_ = 0;
    std::size_t mark_ = 0;
    std::vector<Region> regions_;
    int arrays_ = 0;
    int direct_ = 0;
    int set_ = 0;  // the argument set argument() makes
    Function f_ = nullptr;  // the export of the wrapper being called
    jclass rararu_class_ = nullptr;
};

using OnLoad = jint(JNICALL*)(JavaVM*, void*);
using SetLogLevel = void(JNICALL*)(JNIEnv*, jclass, jint);

// JNI_OnLoad: at the default level, without an environment, then with every
// lookup it makes failing in turn; it ends loaded, at level 5.
void load(Run& run, FakeJvm& jvm, JniProxy& proxy, OnLoad onLoad, SetLogLevel setLevel, jclass rararu)
{
    // One load; failAt names the JNI call that fails (0: none). Answers the
    // JNI calls it made.
    auto once = [&](const std::string& name, long failAt = 0, int way = 0, bool listCalls = false) {
        run.scope("JNI_OnLoad " + name);
        proxy.reset();
        jvm.clearMisuse();
        if (failAt != 0) {
            // failAt counts the load's JNI calls from 1, and way picks one of the ways in which
            // that function can fail.
            proxy.failCall(failAt, way);
        }
        std::size_t mark = jvm.mark();
        std::fflush(stdout);
        jint answer = onLoad(proxy.vm(), nullptr);
        // Read even after a failed load, since a message is part of what the two platforms have to
        // agree on.
        run.logLines();
        run.line("answer " + decimal(answer));
        jthrowable t = jvm.pendingException();
        run.line(t == nullptr ? std::string("exception none")
                              : "exception " + jvm.className(t) + ": " + jvm.stringText(t));
        jvm.clearException();
        // A copy, taken before the reset below; it is also the answer, from which the failing
        // loads are planned.
        std::vector<JniProxy::Call> calls = proxy.record();
        if (listCalls) {
            for (const JniProxy::Call& c : calls) {
                run.line(std::string("jni ") + rararu_test::jniFunctionName(c.function)
                    + (c.name.empty() ? "" : " " + c.name) + (c.signature.empty() ? "" : " " + c.signature));
            }
        }
        run.jniLine();
        proxy.reset();
        jvm.release(mark);
        return calls;
    };
    // The answer stays in force until it is set again, so it goes back to JNI_OK for the loads
    // that follow.
    jvm.setGetEnvAnswer(JNI_EDETACHED);
    once("without an environment");
    jvm.setGetEnvAnswer(JNI_OK);
    once("at the default level");
    // From here on the loads run at level 5, so the lines logged for a failure are compared too.
    setLevel(proxy.env(), rararu, 5);
    // This load succeeds, and its record gives the number and the names of the calls to fail
    // below.
    std::vector<JniProxy::Call> lookups = once("at level 5", 0, 0, true);
    for (std::size_t n = 1; n <= lookups.size(); n++) {
        // n counts from 1 as failAt does, so the record's entry is n - 1.
        JniFunction f = lookups[n - 1].function;
        // One whole load for each way the function can fail; a function that cannot fail answers 0
        // and is passed over.
        for (int way = 0; way < rararu_test::failureWays(f); way++) {
            const char* raised = rararu_test::failureException(f, way);
            const std::string& what = lookups[n - 1].name;
            // The name tells which call fails and with which exception, if it raises one, so the
            // loads can be told apart in the output.
            once("call " + decimal(static_cast<long long>(n)) + " " + rararu_test::jniFunctionName(f)
                    + (what.empty() ? "" : " " + what) + " failing"
                    + (raised ? std::string(" with ") + raised : std::string()),
                static_cast<long>(n), way);
        }
    }
    // Loads once more without a failure, so the wrappers do not run on what a failed load left
    // behind.
    once("again");
}

} // namespace

// Redirects the output, loads both libraries, runs JNI_OnLoad's cases and then each wrapper's.
// Answers 0 when all exports were found, 1 when some are missing and 2 when the run could not
// start. Differences are not judged here: the output is meant to be compared with the other
// platform's.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: rararu_crosscheck <library> <output file>\n");
        return 2;
    }
    std::string library = argv[1];
    std::string output = argv[2];
    // The library's log: standard output into a file, read back as it grows.
    std::string logPath = output + ".log";
    // Done before the library is loaded, so that anything it prints from then on is caught. Binary
    // mode keeps Windows from turning line feeds into pairs, which would differ from the Linux
    // output.
    if (std::freopen(logPath.c_str(), "wb", stdout) == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", logPath.c_str());
        return 2;
    }
    // A second handle on the same file, with a reading position of its own that logLines() moves
    // on.
    FILE* log = std::fopen(logPath.c_str(), "rb");
    FILE* out = std::fopen(output.c_str(), "wb");
    if (log == nullptr || out == nullptr) {
        std::fprintf(stderr, "cannot open %s and %s\n", logPath.c_str(), output.c_str());
        return 2;
    }

    void* module = openLibrary(library);
    void* standIn = module ? openStandIn(library) : nullptr;
    if (module == nullptr || standIn == nullptr) {
        std::fprintf(stderr, "cannot load %s and the NPP stand-in beside it\n", library.c_str());
        return 2;
    }
    StandIn npp{};
    npp.reset = reinterpret_cast<void (*)()>(symbol(standIn, "rararu_stub_reset"));
    npp.setStatus = reinterpret_cast<void (*)(int)>(symbol(standIn, "rararu_stub_set_status"));
    npp.setResult = reinterpret_cast<void (*)(long long, double)>(symbol(standIn, "rararu_stub_set_result"));
    npp.poke = reinterpret_cast<void (*)(int, long long, const unsigned char*, int)>(symbol(standIn, "rararu_stub_poke"));
    npp.callCount = reinterpret_cast<int (*)()>(symbol(standIn, "rararu_stub_call_count"));
    npp.call = reinterpret_cast<int (*)(int, char*, int)>(symbol(standIn, "rararu_stub_call"));
    npp.nppiFree = reinterpret_cast<void(NPP_API*)(void*)>(symbol(standIn, "nppiFree"));
    auto onLoad = reinterpret_cast<OnLoad>(symbol(module, "JNI_OnLoad"));
    auto setLevel = reinterpret_cast<SetLogLevel>(symbol(module, "Java_pelora_tavic_Rararu_setLogLevelNative"));
    // Checked together before the first use, so a wrong or outdated library ends with a message
    // and not with a call through a null pointer.
    if (!npp.reset || !npp.setStatus || !npp.setResult || !npp.poke || !npp.callCount || !npp.call || !npp.nppiFree
        || !onLoad || !setLevel) {
        std::fprintf(stderr, "a function of the library or the stand-in is missing\n");
        return 2;
    }

    FakeJvm jvm;
    // Wraps the fake JVM: the driver builds and reads objects through jvm, while the library is
    // given only the proxy.
    JniProxy proxy(jvm.env(), jvm.vm());
    Run run(jvm, proxy, npp, out, log);
    jclass rararu = jvm.findClass("pelora/tavic/Rararu");
    // Must be set before the wrappers run, as it is the class argument of each call.
    run.setRararuClass(rararu);
    load(run, jvm, proxy, onLoad, setLevel, rararu);

    int missing = 0;
    for (int i = 0; i < rararu_crosscheck::wrapperCount; i++) {
        const Wrapper& w = rararu_crosscheck::wrappers[i];
        Function f = symbol(module, w.exportName);
        // A missing export gets a line of its own and the run goes on, so one gap does not hide
        // the other wrappers.
        if (f == nullptr) {
            run.scope(w.name);
            run.line(std::string("missing export ") + w.exportName);
            missing++;
            continue;
        }
        // The same cases at both levels, so that the lines logged at either are compared; the L in
        // the scope tells them apart.
        for (int level : {5, 6}) {
            setLevel(proxy.env(), rararu, level);
            run.wrapper(w, i, f, level);
        }
    }
    run.scope("summary");
    run.line(decimal(rararu_crosscheck::wrapperCount) + " wrappers (" + decimal(missing) + " missing), "
        + decimal(run.calls()) + " calls, " + decimal(run.lines() + 1) + " lines");
    std::fclose(out);
    std::fclose(log);
    return missing == 0 ? 0 : 1;
}
