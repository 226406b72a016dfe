// Native views of Java pointer objects, each living for one wrapper call.
#pragma once

#include <jni.h>
#include <cstddef>
#include <cstdint>
#include <new>

namespace rararu {

// What the factory has already read from the pointer object, handed to the
// view it picks so that no field is read twice (and no field that another
// thread may change in between is read again).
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

    // The demand on the elements of a pointer array: only their bounds.
    Demand forElements() const { return Demand{parameter, function, 0, 0}; }
};

// Refuses a byteOffset outside memory of the given size or leaving less
// than the demand's bytes; entries tells that the memory is a native array
// of pointers. False leaves an IllegalArgumentException pending.
bool checkBounds(JNIEnv* env, const Demand& demand, jlong offset, std::uint64_t size, bool entries);

struct PointerReadings {
    jlong nativePointer = 0;
    jobject pointers = nullptr;   // local reference, owned by the factory
    jobject buffer = nullptr;     // local reference, owned by the factory
    void* directAddress = nullptr;
    int depth = 0;                // nesting depth inside pointer arrays
    const Demand* demand = nullptr;
    // Set by a view that keeps the buffer reference for its lifetime; the
    // factory then leaves it alone.
    bool bufferKept = false;
};

class PointerData {
public:
    virtual ~PointerData() = default;

    // Initialises the view from the object; false leaves an exception
    // pending and the view holding nothing.
    virtual bool attach(JNIEnv* env, jobject object, PointerReadings& seen) = 0;
    // Writes back what must reach Java (nothing when an exception is
    // pending), releases what the view holds and logs its release line.
    virtual bool detach(JNIEnv* env, jint mode) = 0;
    // The address to pass to NPP. Views that hold Java arrays answer it only
    // after pinArray.
    virtual std::uint64_t address(JNIEnv* env) = 0;
    // Ends the critical holds the view (or its elements) took.
    virtual void unpinArray(JNIEnv* env, jint mode) = 0;

    // Takes the critical holds of the view's Java arrays. Makes no JNI call
    // other than GetPrimitiveArrayCritical; false when a hold was refused.
    virtual bool pinArray(JNIEnv*) { return true; }
    // Whether the view holds Java arrays that pinArray must hold.
    virtual bool holdsArrays() const { return false; }
    // Whether the address belongs to memory of this call only (a held
    // array, a native array of the view), so that it must never reach Java.
    virtual bool addressIsCallLocal() const { return false; }
};

// Room for one view of any class, so that a wrapper keeps its views in its
// own storage and a call with device pointers allocates nothing.
class ViewSlot {
public:
    static constexpr std::size_t capacity = 72;

    ViewSlot() = default;
    ViewSlot(const ViewSlot&) = delete;
    ViewSlot& operator=(const ViewSlot&) = delete;
    ~ViewSlot() { destroy(); }

    PointerData* get() const { return view_; }
    explicit operator bool() const { return view_ != nullptr; }
    PointerData* operator->() const { return view_; }

    template <class View>
    View* emplace()
    {
        static_assert(sizeof(View) <= capacity, "view does not fit its slot");
        static_assert(alignof(View) <= alignof(std::max_align_t), "view alignment");
        destroy();
        View* v = new (storage_) View();
        view_ = v;
        return v;
    }

    void destroy()
    {
        if (view_ != nullptr) {
            view_->~PointerData();
            view_ = nullptr;
        }
    }

private:
    alignas(std::max_align_t) unsigned char storage_[capacity];
    PointerData* view_ = nullptr;
};

// Nesting of pointer arrays beyond this depth (an array that contains itself,
// for one) is refused with an IllegalArgumentException.
constexpr int maxPointerArrayDepth = 64;

// Makes the view of the object in the slot and attaches it; false leaves an
// exception pending and the slot empty.
bool createPointerData(JNIEnv* env, jobject object, ViewSlot& slot, const Demand& demand, int depth = 0);

// The factory's choice for a pelora/Pointer whose nativePointer the caller
// has read and found 0, below level 6 (where the factory's first lines would
// print nothing).
bool createPointerDataWithoutAddress(JNIEnv* env, jobject object, ViewSlot& slot, const Demand& demand);

// Detaches the view in the slot with the release mode and empties the slot;
// answers what detach answered. An empty slot answers true.
bool disposePointerData(JNIEnv* env, ViewSlot& slot, jint mode);

// The virtual machine refused a global reference or a critical hold (JNI
// answered null). Some VMs raise an OutOfMemoryError of their own, some
// raise nothing: ours, with the message, is raised only when none is
// pending, so the call ends with exactly one exception and makes no JNI call
// with an exception pending. Must be called with no critical hold taken.
void reportRefused(JNIEnv* env, const char* message);

inline void reportRefusedHold(JNIEnv* env)
{
    reportRefused(env, "Out of memory while holding a Java array");
}

inline std::uint64_t addOffset(std::uint64_t address, jlong offset)
{
    return address + static_cast<std::uint64_t>(offset);
}

} // namespace rararu
