/*
 * Records calls as text lines in a journal and, when a call finishes, plays out the effects a test
 * has queued for it. A Call object collects its arguments one by one, and finish() then runs the
 * hook, the captures, the state handling and the pokes, and appends the line. The extern "C"
 * functions at the end set those effects and read the journal back. The two sides meet in the
 * variables of the unnamed namespace, so a test must set its choices before the call they are
 * meant for.
 */
#include "stub_runtime.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace rararu_stub {

namespace {

// What NPP writes before it answers: into the memory behind argument, plus
// offset, either bytes or what it finds elsewhere.
struct Poke {
    int argument;
    long long offset;
    std::vector<unsigned char> bytes;
    // A copy: bytes.size() bytes from the memory behind argument source, plus
    // from (-1: the bytes themselves).
    int source;
    long long from;
    // The address passed as argument source itself, as a pointer-sized value.
    bool sourceAddress;
};

struct Capture {
    int argument;
    int count;
};

// Guards the journal, the pokes, the captures, both address sets, the hook and the chosen result;
// the atomics are read and set without it. It is not recursive, so code that holds it must not
// call a function here that takes it.
std::mutex lock;
std::vector<std::string> journal;
std::vector<Poke> pokes;
std::vector<Capture> captures;
std::set<void*> allocations;
std::atomic<bool> failAllocations{false};

// The functions that hand out a graph-cut state (through the entry behind the
// argument) or take one back (the argument itself).
struct StateFunction {
    const char* name;
    int argument;
    bool handsOut;
};
const StateFunction stateFunctions[] = {
    {"nppiGraphcutInitAlloc", 1, true},
    {"nppiGraphcut8InitAlloc", 1, true},
    {"nppiGraphcutFree", 0, false},
};
// What NPP keeps in a state is its own; the stand-in's block only has to be
// memory.
constexpr std::size_t kStateBytes = 256;
std::set<void*> states;
std::atomic<bool> handOutStates{false};
// Kept apart from the values, so that a chosen result of 0 differs from no choice at all.
bool resultChosen = false;
void (*nextCallHook)(void*) = nullptr;
void* nextCallContext = nullptr;
long long resultIntegral = 0;
double resultReal = 0;

} // namespace

std::atomic<bool> quietMode{false};
std::atomic<int> chosenStatus{0};

// active_ is settled here once: switching quiet mode during a call does not change how that call
// behaves. Only the pointer to the name is kept, and it is read again in finish(), so the string
// must outlive the object.
Call::Call(const char* name) : name_(name), active_(!quiet())
{
    if (active_) {
        line_ = name;
        line_ += "(";
    }
}

// Journals calls whose function never asks for status(); after an earlier finish() this does
// nothing.
Call::~Call()
{
    finish();
}

void Call::add(const char* name, const std::string& text)
{
    if (argumentCount_ > 0) {
        line_ += ", ";
    }
    line_ += name;
    line_ += "=";
    line_ += text;
    // Counted last, because remember() stores an address at the current count and so has to run
    // before add(). The third argument lands in addresses_[2], then the count becomes 3.
    argumentCount_++;
}

void Call::address(const char* name, const void* p)
{
    if (!active_) return;
    remember(p);
    add(name, format(p));
}

// A plain value takes up an argument position but leaves its address null, so captures and pokes
// aimed at that position are skipped.
void Call::value(const char* name, int v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp8u v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp8s v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp16u v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp16s v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp32u v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp64s v) { if (active_) add(name, format(static_cast<long long>(v))); }
void Call::value(const char* name, Npp64u v) { if (active_) add(name, format(static_cast<unsigned long long>(v))); }
void Call::value(const char* name, float v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, double v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, NppiSize v)
{
    if (active_) add(name, "{" + format(v.width) + "," + format(v.height) + "}");
}
void Call::value(const char* name, NppiPoint v)
{
    if (active_) add(name, "{" + format(v.x) + "," + format(v.y) + "}");
}
void Call::value(const char* name, NppiRect v)
{
    if (active_) {
        add(name, "{" + format(v.x) + "," + format(v.y) + "," + format(v.width) + "," + format(v.height) + "}");
    }
}
void Call::value(const char* name, Npp16sc v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp32sc v) { if (active_) add(name, format(v)); }
void Call::value(const char* name, Npp32fc v) { if (active_) add(name, format(v)); }

std::string Call::format(const void* p)
{
    char b[32];
    // Written without %p, whose output differs between C run times; null comes out as 0x0.
    std::snprintf(b, sizeof b, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return b;
}
std::string Call::format(long long v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%lld", v);
    return b;
}
std::string Call::format(unsigned long long v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%llu", v);
    return b;
}
// Floating-point values as the exact bits, so a test sees what arrived.
std::string Call::format(float v)
{
    // The bits are copied before the value is widened to double for printing. 1.5f gives
    // 1.5/0x3fc00000, and the slash lets a reader of the journal tell these bits from an address.
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char b[48];
    std::snprintf(b, sizeof b, "%.9g/0x%08" PRIx32, static_cast<double>(v), bits);
    return b;
}
std::string Call::format(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char b[64];
    std::snprintf(b, sizeof b, "%.17g/0x%016" PRIx64, v, bits);
    return b;
}
std::string Call::format(const Npp16sc& v) { return "{" + format(v.re) + "," + format(v.im) + "}"; }
std::string Call::format(const Npp32sc& v) { return "{" + format(v.re) + "," + format(v.im) + "}"; }
std::string Call::format(const Npp32fc& v) { return "{" + format(v.re) + "," + format(v.im) + "}"; }

// Both branches are compiled for each E, and the type picks the value: real for floating-point
// types, integral for the rest. Without a choice *v stays unset, so the caller must check the
// answer.
template <class E>
bool Call::chosenResult(E* v)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!resultChosen) return false;
    if (std::is_floating_point<E>::value) {
        *v = static_cast<E>(resultReal);
    } else {
        *v = static_cast<E>(resultIntegral);
    }
    return true;
}

// The template body is visible only here while result() in the header uses it, so a result of a
// further type needs its own line or the link fails.
template bool Call::chosenResult<int>(int*);
template bool Call::chosenResult<Npp32u>(Npp32u*);
template bool Call::chosenResult<Npp64s>(Npp64s*);
template bool Call::chosenResult<Npp64u>(Npp64u*);
template bool Call::chosenResult<Npp64f>(Npp64f*);

// Runs at most once per call, whether reached from status(), allocate(), release() or the
// destructor. Captures come before the state handling and the pokes, so they show the memory as it
// was before either wrote to it.
void Call::finish()
{
    if (!active_ || finished_) {
        return;
    }
    finished_ = true;
    void (*hook)(void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Swapping with null takes the hook out under the lock, so just one call gets it even when
        // several threads finish together.
        std::swap(hook, nextCallHook);
        std::swap(context, nextCallContext);
    }
    if (hook != nullptr) {
        // Runs without the lock, so the hook may itself use the rararu_stub functions or make
        // another recorded call without deadlocking.
        hook(context);
    }
    std::lock_guard<std::mutex> guard(lock);
    std::string found;
    for (const Capture& c : captures) {
        if (c.argument < argumentCount_ && c.argument < 16 && addresses_[c.argument] != nullptr) {
            const auto* p = static_cast<const unsigned char*>(addresses_[c.argument]);
            char b[4];
            found += " @" + std::to_string(c.argument) + "=";
            for (int i = 0; i < c.count; i++) {
                std::snprintf(b, sizeof b, "%02x", p[i]);
                found += b;
            }
        }
    }
    handOutOrTakeBackState();
    auto known = [this](int argument) {
        return argument >= 0 && argument < argumentCount_ && argument < 16 && addresses_[argument] != nullptr;
    };
    // Pokes apply in the order they were added, so a later one sees and may overwrite what an
    // earlier one wrote.
    for (const Poke& k : pokes) {
        if (!known(k.argument) || (k.source >= 0 && !known(k.source))) {
            continue;
        }
        auto* p = static_cast<unsigned char*>(const_cast<void*>(addresses_[k.argument]));
        const void* source = k.source >= 0 ? addresses_[k.source] : nullptr;
        if (k.sourceAddress) {
            std::memcpy(p + k.offset, &source, sizeof source);
        } else if (source != nullptr) {
            // For a copy, bytes only carries the length. Source and target may overlap, as when 8
            // bytes move from offset 0 to offset 4 of one argument, hence memmove.
            std::memmove(p + k.offset, static_cast<const unsigned char*>(source) + k.from, k.bytes.size());
        } else {
            std::memcpy(p + k.offset, k.bytes.data(), k.bytes.size());
        }
    }
    line_ += ")" + suffix_ + found;
    journal.push_back(line_);
}

// Called with the lock held, before the test's pokes, which have the last word.
void Call::handOutOrTakeBackState()
{
    // A negative status stands for a failed call, so no state is handed out or freed; zero and
    // positive statuses carry on.
    if (chosenStatus.load(std::memory_order_relaxed) < 0) {
        return;
    }
    for (const StateFunction& f : stateFunctions) {
        if (std::strcmp(f.name, name_) != 0) {
            continue;
        }
        void* argument = f.argument < argumentCount_ ? const_cast<void*>(addresses_[f.argument]) : nullptr;
        if (!f.handsOut) {
            // Only addresses found in the set are freed, so null, a foreign pointer or a second
            // release has no effect.
            auto it = states.find(argument);
            if (it != states.end()) {
                std::free(argument);
                states.erase(it);
            }
        } else if (handOutStates.load() && argument != nullptr) {
            void* state = std::calloc(kStateBytes, 1);
            if (state != nullptr) {
                states.insert(state);
                *static_cast<void**>(argument) = state;
                suffix_ = " -> " + format(state);
            }
        }
        return;
    }
}

NppStatus Call::status()
{
    // Finishing first means that a status set by the hook is already the one answered.
    finish();
    return static_cast<NppStatus>(chosenStatus.load(std::memory_order_relaxed));
}

void* allocateImage(int width, int height, std::size_t bytesPerPixel, int* pitch, std::size_t* pitchBytes)
{
    void* image = nullptr;
    *pitchBytes = 0;
    if (!failAllocations.load() && width > 0 && height > 0) {
        // Rounds the row up to a multiple of 256 bytes: 100 pixels of 3 bytes are 300, and (300 +
        // 255) / 256 * 256 gives 512.
        std::size_t row = (static_cast<std::size_t>(width) * bytesPerPixel + 255) / 256 * 256;
        std::size_t size = row * static_cast<std::size_t>(height);
        // The row must fit the int pitch, the division catches a product that wrapped, and the
        // total may not exceed 16 GiB. On refusal the image is null, pitchBytes is 0 and *pitch is
        // left untouched.
        if (row <= 0x7fffffffu && size / row == static_cast<std::size_t>(height) && size <= (std::size_t{1} << 34)) {
            image = std::calloc(size + 256, 1);
            if (image != nullptr) {
                std::lock_guard<std::mutex> guard(lock);
                allocations.insert(image);
                *pitchBytes = row;
                if (pitch != nullptr) *pitch = static_cast<int>(row);
            }
        }
    }
    return image;
}

void releaseImage(void* p)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = allocations.find(p);
    if (it != allocations.end()) {
        std::free(p);
        allocations.erase(it);
    }
}

// Allocates before finish() so that the journal line can carry the address and pitch. The memory
// is handed out in quiet mode too, just without a line.
void* Call::allocate(int width, int height, std::size_t bytesPerPixel, int* pitch)
{
    std::size_t pitchBytes = 0;
    void* image = allocateImage(width, height, bytesPerPixel, pitch, &pitchBytes);
    if (active_) {
        suffix_ = " -> " + format(image) + " pitch=" + std::to_string(pitchBytes);
    }
    finish();
    return image;
}

void Call::release(void* p)
{
    // Journals before freeing, so captures and pokes on the argument still reach live memory.
    finish();
    releaseImage(p);
}

} // namespace rararu_stub

using namespace rararu_stub;

extern "C" {

// Leaves allocations and states alone: blocks still held by a caller stay valid, can be released
// later and keep counting as live.
void rararu_stub_reset(void)
{
    std::lock_guard<std::mutex> guard(lock);
    journal.clear();
    pokes.clear();
    captures.clear();
    quietMode = false;
    chosenStatus = 0;
    failAllocations = false;
    handOutStates = false;
    resultChosen = false;
    nextCallHook = nullptr;
    nextCallContext = nullptr;
}

void rararu_stub_during_next_call(void (*hook)(void*), void* context)
{
    std::lock_guard<std::mutex> guard(lock);
    nextCallHook = hook;
    nextCallContext = context;
}

void rararu_stub_set_quiet(int q) { quietMode = q != 0; }
void rararu_stub_set_status(int status) { chosenStatus = status; }

void rararu_stub_set_result(long long integral, double real)
{
    std::lock_guard<std::mutex> guard(lock);
    resultChosen = true;
    resultIntegral = integral;
    resultReal = real;
}

void rararu_stub_fail_allocations(int fail) { failAllocations = fail != 0; }
void rararu_stub_hand_out_states(int handOut) { handOutStates = handOut != 0; }

void rararu_stub_poke(int argumentIndex, long long offset, const unsigned char* bytes, int count)
{
    std::lock_guard<std::mutex> guard(lock);
    // The bytes are copied, so the caller's buffer may go once this returns.
    pokes.push_back({argumentIndex, offset, std::vector<unsigned char>(bytes, bytes + count), -1, 0, false});
}

void rararu_stub_copy(int argumentIndex, long long from, long long to, int count)
{
    // Takes no lock here, since the function it calls does.
    rararu_stub_copy_between(argumentIndex, from, argumentIndex, to, count);
}

void rararu_stub_copy_between(int fromArgument, long long from, int toArgument, long long to, int count)
{
    std::lock_guard<std::mutex> guard(lock);
    pokes.push_back(
        {toArgument, to, std::vector<unsigned char>(static_cast<std::size_t>(count)), fromArgument, from, false});
}

void rararu_stub_write_address(int argumentIndex, int intoArgument, long long offset)
{
    std::lock_guard<std::mutex> guard(lock);
    pokes.push_back({intoArgument, offset, {}, argumentIndex, 0, true});
}

void rararu_stub_capture(int argumentIndex, int count)
{
    std::lock_guard<std::mutex> guard(lock);
    captures.push_back({argumentIndex, count});
}

int rararu_stub_call_count(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(journal.size());
}

// Answers the full length even when the text was cut: a 5000-character line with capacity 4096
// yields 4095 characters and a terminator but answers 5000, so the caller can retry with 5001. A
// bad index or a capacity below 1 gives -1 and leaves the buffer untouched.
int rararu_stub_call(int index, char* buffer, int capacity)
{
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= static_cast<int>(journal.size()) || capacity <= 0) {
        return -1;
    }
    const std::string& s = journal[static_cast<std::size_t>(index)];
    std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s", s.c_str());
    return static_cast<int>(s.size());
}

int rararu_stub_live_allocations(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(allocations.size() + states.size());
}

}
