// Native views of Java pointer objects, each living for one wrapper call.
//
// A view stands for what a pointer object holds when the call reads it (its
// form, PointerView::Form): a device or host address (logged as
// NativePointerData, and as NativePointerObjectPointerData for other
// NativePointerObjects and empty pointers), a direct buffer, an array-backed
// buffer held for NPP, or a native array of the addresses of further pointer
// objects, each seen through a view of its own. The choice of view is
// PointerView::make's. Views live in the call's frame; the native array of
// an array of pointers comes from the call's arena where it fits, else from
// the heap. A released view keeps its form and address while the call's
// record of its own memory lasts (CallState), so that no address of that
// memory reaches Java (isCallLocal).
#pragma once

#include "cache.h"
#include "log.h"

#include <jni.h>
#include <cstddef>
#include <cstdint>

namespace rararu {

struct Frame;
struct PointerArray;

// What NPP does with the memory behind one pointer parameter, and whose
// parameter it is (for the message of a refusal). Every view that can
// measure its memory (a buffer, a held array, a native array of pointers)
// refuses a byteOffset outside it and memory too small for what NPP uses;
// a device address is not ours to measure.
struct Demand {
    const char* parameter = nullptr;
    const char* function = nullptr;
    // Bytes NPP reads or writes from the address on (0: none that it fixes).
    std::uint64_t bytes = 0;
    // A pointer to pointers: NPP reads entries of this size, so the offset
    // into a native array of pointers must fall on an entry (0: a plain
    // pointer).
    std::uint32_t entrySize = 0;

    // The demand on the elements of an array of pointers: only their bounds.
    Demand forElements() const { return Demand{parameter, function, 0, 0}; }
};

// Local references a call keeps in the native method's frame, which JNI
// guarantees 16 of: four stay free for those made and dropped one at a time
// (an element, a buffer, its array, an exception's class).
constexpr int passingLocalReferences = 4;
constexpr int keptLocalReferences = 16 - passingLocalReferences;

// What the parameters of one wrapper call share: the local references kept
// in the native method's frame, the arena for native arrays of pointers, and
// what tells an address of the call's own memory.
struct CallState {
    static constexpr std::size_t arenaCapacity = 4096;

    int keptLocals = 0;
    int localCapacity = keptLocalReferences;
    // Some view holds a Java array: the hold phases have work to do.
    bool holds = false;
    // Some pointer view was made out of line (Caster<Kind::Pointer>::makeView):
    // the members from frame to heapArrays hold the record of the call's own
    // memory. Until then they hold nothing, and a call of device pointers
    // alone never touches them.
    bool viewsBegun = false;
    std::size_t arenaUsed = 0;
    const Frame* frame;
    // Bit k: the view of parameter k has an address of this call only (a held
    // array, a native array of pointers). What isCallLocal looks through,
    // with frame.
    std::uint32_t callLocalParameters;
    // The views made out of line whose release is out of line too, not yet
    // released: the last one released ends the record (endViews).
    std::uint32_t openViews;
    // The native arrays of pointers taken from the heap, freed when the
    // record ends: until then every view of the call keeps its form and
    // address, released or not, so that a later parameter's write-back still
    // knows them.
    PointerArray* heapArrays;
    alignas(16) unsigned char arena[arenaCapacity];

    // The first view made out of line starts the record.
    void beginViews(const Frame* f)
    {
        if (!viewsBegun) {
            viewsBegun = true;
            frame = f;
            callLocalParameters = 0;
            openViews = 0;
            heapArrays = nullptr;
        }
    }
    // The record ends (the last view released, or a failure's releases
    // done): the native arrays of pointers on the heap are freed.
    void endViews();

    // Room for n more local references in the native method's frame.
    bool keepLocals(int n)
    {
        if (localCapacity - keptLocals < n) {
            return false;
        }
        keptLocals += n;
        return true;
    }
    // Tries to take bytes of the arena (rounded up to 16): answers null
    // where the arena has no room left for them, and the caller then takes
    // its memory elsewhere (PointerArray::create: from the heap).
    void* tryTakeArena(std::size_t bytes)
    {
        bytes = (bytes + 15) & ~std::size_t{15};
        if (arenaCapacity - arenaUsed < bytes) {
            return nullptr;
        }
        void* p = arena + arenaUsed;
        arenaUsed += bytes;
        return p;
    }
};

// Whether the address is memory of this call only, which must never reach
// Java: inside the call's frame (its storage, its arena), or the address of
// a held array or of a native array of pointers of any parameter's view,
// released or not, at any depth. No for a call whose record never began
// (no view made out of line); defined with the frame (driver.cpp).
bool isCallLocal(const CallState& state, std::uint64_t address);

class PointerView {
public:
    // What the pointer object held when the view was made. The order is
    // used: the forms of an address (Address, ObjectAddress) come first, and
    // releaseIfAddress tells them from the others by form_ > ObjectAddress.
    enum class Form : std::uint8_t { Address, ObjectAddress, Direct, Array, PointerArray, None };

    // Reads the non-null object and logs the view's lines at level 6; false
    // leaves an exception pending and the view holding nothing. methodFrame:
    // local references made now live in the native method's frame (not in a
    // local frame pushed for an array of pointers).
    bool make(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth, bool methodFrame);
    // The same from the step of make after the native address, for a
    // pelora/Pointer whose nativePointer was read and found 0 (its lines
    // before that logged, where the level asks for them).
    bool makeWithoutAddress(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
        bool methodFrame);
    // The views of an address, made by the caller without reading anything
    // more: their address is the caller's, and they hold nothing.
    PointerView() = default;
    explicit PointerView(Form form) : form_(form) {}

    // A view that holds nothing.
    void clear()
    {
        form_ = Form::None;
        ref_ = nullptr;
        global_ = false;
        holds_ = false;
    }

    Form form() const { return form_; }
    // Whether the view holds Java arrays, whose addresses are known once held.
    bool holds() const { return form_ == Form::Array || (form_ == Form::PointerArray && holds_); }
    // Takes the critical holds: no JNI call other than
    // GetPrimitiveArrayCritical. False when one was refused.
    bool hold(JNIEnv* env);
    // Ends the holds taken (release mode 0: a copy is copied back).
    void unhold(JNIEnv* env);

    // The address for NPP; for held arrays only after hold.
    std::uint64_t address() const { return address_; }
    // Memory of this call only (a held array, a native array of the view):
    // its address must never reach Java.
    bool addressIsCallLocal() const { return form_ == Form::Array || form_ == Form::PointerArray; }
    // Whether the address is such an address of this view or of a view below
    // it, at any depth.
    bool isCallLocalIn(std::uint64_t address) const;

    // Ends the view: writes back what must reach Java (only with writeBack,
    // which is false with an exception pending), releases what the view
    // holds and logs its release line. Answers the write-back's success. The
    // view keeps its form and address, and an array of pointers its native
    // array and element views, until the call's record of its own memory
    // ends (CallState::endViews), for the write-backs of the later
    // parameters (isCallLocal).
    bool release(JNIEnv* env, CallState& state, bool writeBack);
    // Whether the view is one of an address (Address, ObjectAddress), which
    // releaseIfAddress releases.
    bool releasedInline() const { return form_ <= Form::ObjectAddress; }
    // The release of a view of an address (Address, ObjectAddress), which
    // holds nothing and writes nothing back: its release line alone, logged
    // where the level asks for it. Answers whether the view was one; any
    // other view is left as it is. The one place of this rule: release()
    // makes it for these views, and the completion of a pointer parameter
    // inline (driver.h), so that a device pointer's completion is a
    // comparison and the line.
    bool releaseIfAddress() const
    {
        if (!releasedInline()) {
            return false;
        }
        logMessage(6, form_ == Form::Address ? RARARU_LOG_RELEASE_NATIVE_POINTER : RARARU_LOG_RELEASE_OBJECT_POINTER);
        return true;
    }

private:
    friend struct ViewMaker;

    // Each form sets what it uses when the view is made; a view of an
    // address made by the caller sets only its form.
    std::uint64_t address_;
    // Direct: the buffer; Array: its array; PointerArray: the pointer object,
    // whose pointers are read again at release.
    jobject ref_;
    union {
        void* held_;           // Array: the held address, while held
        PointerArray* array_;  // PointerArray: the elements and their native array
    };
    Form form_ = Form::None;
    bool global_;  // ref_ is a global reference
    bool holds_;
};

// The native array NPP reads and the view of each element, in one block
// from the call's arena where it fits (it lives as long as the call), else
// from the heap (freed when the call's record of its own memory ends).
struct PointerArray {
    std::uint64_t* entries;  // at least one, 0 for an empty array
    PointerView* views;      // a view per element; None for a null element
    PointerArray* nextOnHeap;  // on the heap: the one taken before it (CallState::heapArrays)
    jsize count;
    bool holds;  // some element holds a Java array
    bool callLocal;  // some element's address is of this call only

    // Null where the heap has no room.
    static PointerArray* create(CallState& state, jsize count);
};

// Nesting of arrays of pointers beyond this depth (an array that contains
// itself, for one) is refused with an IllegalArgumentException.
constexpr int maxPointerArrayDepth = 64;

// Refuses a byteOffset outside memory of the given size or leaving less
// than the demand's bytes; entries tells that the memory is a native array
// of pointers. False leaves an IllegalArgumentException pending.
bool checkBounds(JNIEnv* env, const Demand& demand, jlong offset, std::uint64_t size, bool entries);

// The virtual machine refused a global reference or a critical hold (JNI
// answered null). Some VMs raise an OutOfMemoryError of their own, some
// raise nothing: ours, with the message, is raised only when none is
// pending, so the call ends with exactly one exception and makes no JNI call
// with an exception pending. Must be called with no critical hold taken.
void reportRefused(JNIEnv* env, const char* message);

inline void reportRefusedHold(JNIEnv* env)
{
    reportRefused(env, RARARU_NO_HOLD);
}

// A plain 64-bit sum, wrapping as unsigned arithmetic does.
inline std::uint64_t addOffset(std::uint64_t address, jlong offset)
{
    return address + static_cast<std::uint64_t>(offset);
}

} // namespace rararu
