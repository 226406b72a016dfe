// The NPP stand-in: every function records its call in a journal that tests
// read, answers the status a test chose and writes the outputs a test chose.
// The allocation functions hand out real pitched host memory; the graph-cut
// state functions hand out and take back host blocks when a test asks.
#pragma once

#include "npp_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#define NPP_STUB_EXPORT __declspec(dllexport)
#else
#define NPP_STUB_EXPORT __attribute__((visibility("default")))
#endif

namespace rararu_stub {

extern std::atomic<bool> quietMode;
extern std::atomic<int> chosenStatus;

// The quiet mode: every function answers at once, recording and writing
// nothing; the allocation functions still hand out and take back memory.
inline bool quiet()
{
    return quietMode.load(std::memory_order_relaxed);
}

inline NppStatus quietStatus()
{
    return static_cast<NppStatus>(chosenStatus.load(std::memory_order_relaxed));
}

// Pitched host memory for an image, and its release (quiet or not).
void* allocateImage(int width, int height, std::size_t bytesPerPixel, int* pitch, std::size_t* pitchBytes);
void releaseImage(void* p);

class Call {
public:
    explicit Call(const char* name);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    void address(const char* name, const void* p);
    void value(const char* name, int v);
    void value(const char* name, Npp8u v);
    void value(const char* name, Npp8s v);
    void value(const char* name, Npp16u v);
    void value(const char* name, Npp16s v);
    void value(const char* name, Npp32u v);
    void value(const char* name, Npp64s v);
    void value(const char* name, Npp64u v);
    void value(const char* name, float v);
    void value(const char* name, double v);
    void value(const char* name, NppiSize v);
    void value(const char* name, NppiPoint v);
    void value(const char* name, NppiRect v);
    void value(const char* name, Npp16sc v);
    void value(const char* name, Npp32sc v);
    void value(const char* name, Npp32fc v);

    template <class E>
    void values(const char* name, const E* p, int n)
    {
        if (!active_) return;
        remember(p);
        std::string s = "[";
        for (int i = 0; i < n; i++) {
            if (i) s += ",";
            s += format(p[i]);
        }
        add(name, s + "]");
    }

    template <class P>
    void addresses(const char* name, P const* p, int n)
    {
        if (!active_) return;
        remember(p);
        std::string s = "[";
        for (int i = 0; i < n; i++) {
            if (i) s += ",";
            s += format(static_cast<const void*>(p[i]));
        }
        add(name, s + "]");
    }

    template <class E>
    void matrix(const char* name, const E* p, int rows, int cols)
    {
        if (!active_) return;
        remember(p);
        std::string s = "[";
        for (int r = 0; r < rows; r++) {
            s += r ? ",[" : "[";
            for (int c = 0; c < cols; c++) {
                if (c) s += ",";
                s += format(p[r * cols + c]);
            }
            s += "]";
        }
        add(name, s + "]");
    }

    // A host result: records the value found there (the wrapper's initial
    // value) and writes the value a test chose, if any.
    template <class E>
    void result(const char* name, E* p)
    {
        if (!active_) return;
        add(name, p == nullptr ? std::string("null") : "*" + format(*p));
        if (p != nullptr) {
            E v;
            if (chosenResult(&v)) *p = v;
        }
    }

    NppStatus status();
    void* allocate(int width, int height, std::size_t bytesPerPixel, int* pitch);
    void release(void* p);

private:
    static std::string format(const void* p);
    static std::string format(long long v);
    static std::string format(unsigned long long v);
    static std::string format(int v) { return format(static_cast<long long>(v)); }
    static std::string format(Npp8u v) { return format(static_cast<long long>(v)); }
    static std::string format(Npp8s v) { return format(static_cast<long long>(v)); }
    static std::string format(Npp16u v) { return format(static_cast<long long>(v)); }
    static std::string format(Npp16s v) { return format(static_cast<long long>(v)); }
    static std::string format(Npp32u v) { return format(static_cast<long long>(v)); }
    static std::string format(float v);
    static std::string format(double v);
    static std::string format(const Npp16sc& v);
    static std::string format(const Npp32sc& v);
    static std::string format(const Npp32fc& v);
    template <class E> static bool chosenResult(E* v);

    void add(const char* name, const std::string& text);
    // The memory behind the next argument, for the test's pokes and captures.
    void remember(const void* p)
    {
        if (argumentCount_ < 16) addresses_[argumentCount_] = p;
    }
    void finish();

    // The graph-cut state this call hands out or takes back, if it is one of
    // the state functions.
    void handOutOrTakeBackState();

    const char* name_;
    bool active_;
    bool finished_ = false;
    int argumentCount_ = 0;
    std::string line_;
    std::string suffix_;
    const void* addresses_[16] = {};
};

} // namespace rararu_stub

// The journal and the test's choices, for the test support library.
extern "C" {
NPP_STUB_EXPORT void rararu_stub_reset(void);
NPP_STUB_EXPORT void rararu_stub_set_quiet(int quiet);
NPP_STUB_EXPORT void rararu_stub_set_status(int status);
NPP_STUB_EXPORT void rararu_stub_set_result(long long integral, double real);
NPP_STUB_EXPORT void rararu_stub_fail_allocations(int fail);
// For the later calls until the next reset: the graph-cut state allocations
// write a new host block's address into the entry behind their state pointer.
// The state release takes back a block handed out so, whether or not this is
// on; an address it did not hand out is ignored, as nppiFree ignores one.
NPP_STUB_EXPORT void rararu_stub_hand_out_states(int handOut);
// For every later call: before answering, write the bytes at the address
// passed as argument argumentIndex (counted from 0), plus offset.
NPP_STUB_EXPORT void rararu_stub_poke(int argumentIndex, long long offset, const unsigned char* bytes, int count);
// For every later call, with the pokes in the order given: copy count bytes
// at that address plus from to that address plus to.
NPP_STUB_EXPORT void rararu_stub_copy(int argumentIndex, long long from, long long to, int count);
// The same from the memory behind one argument into that behind another.
NPP_STUB_EXPORT void rararu_stub_copy_between(int fromArgument, long long from, int toArgument, long long to,
    int count);
// For every later call, with the pokes in the order given: write the address
// passed as argument argumentIndex, pointer-sized, at the address passed as
// argument intoArgument plus offset.
NPP_STUB_EXPORT void rararu_stub_write_address(int argumentIndex, int intoArgument, long long offset);
// For every later call: record count bytes found at that address.
NPP_STUB_EXPORT void rararu_stub_capture(int argumentIndex, int count);
NPP_STUB_EXPORT int rararu_stub_call_count(void);
// Copies journal line index (0-terminated) into buffer; answers its length.
NPP_STUB_EXPORT int rararu_stub_call(int index, char* buffer, int capacity);
// The images and graph-cut states handed out and not yet taken back.
NPP_STUB_EXPORT int rararu_stub_live_allocations(void);
// The next call runs hook(context) once, while it has the arguments, before
// it records or writes anything.
NPP_STUB_EXPORT void rararu_stub_during_next_call(void (*hook)(void*), void* context);
}
