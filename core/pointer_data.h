// Native views of Java pointer objects, each living for one wrapper call.
#pragma once

#include "cache.h"
#include "log.h"

#include <jni.h>
#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__GNUC__)
#define RARARU_INLINE inline __attribute__((always_inline))
#define RARARU_LIKELY(c) __builtin_expect(!!(c), 1)
#else
#define RARARU_INLINE inline
#define RARARU_LIKELY(c) (c)
#endif

namespace rararu {

// What NPP does with the memory behind one pointer parameter, and whose
// parameter it is (for the message of a refusal). Every view that can
// measure its memory (a buffer, a held array, a native array of pointers)
// refuses a byteOffset outside it and memory too small for what NPP uses;
// a device address is not ours to measure.
struct Demand {
    // The parameter's null message, "Parameter 'name' is null for function":
    // a refusal's message is the same with its cause in place of "is null".
    const char* nullMessage = nullptr;
    // Bytes NPP reads or writes from the address on (0: none that it fixes).
    std::uint64_t bytes = 0;
    // A pointer to pointers: NPP reads entries of this size, so the offset
    // into a native array of pointers must fall on an entry (0: a plain
    // pointer).
    std::uint32_t entrySize = 0;

    // The demand on the elements of a pointer array: only their bounds.
    Demand forElements() const { return Demand{nullMessage, 0, 0}; }
};

// Refuses a byteOffset outside memory of the given size or leaving less
// than the demand's bytes; entries tells that the memory is a native array
// of pointers. False leaves an IllegalArgumentException pending.
bool checkBounds(JNIEnv* env, const Demand& demand, jlong offset, std::uint64_t size, bool entries);

// Room in the wrapper's own frame for the native arrays of its pointer
// arrays: a pointer array of up to 64 entries takes no heap. How much of it
// is taken is the call's state (CallState::take).
struct CallArena {
    static constexpr std::size_t capacity = 4096 + 512;
    alignas(16) unsigned char storage[capacity];
};

// Local references a call keeps in the native method's frame, which JNI
// guarantees 16 of: four stay free for those made and dropped one at a time
// (an element, a buffer, its array, an exception's class).
constexpr int passingLocalReferences = 4;
constexpr int keptLocalReferences = 16 - passingLocalReferences;

// What the parameters of one wrapper call share.
struct CallState {
    // Local references the call keeps in the native method's frame, and how
    // many it may keep there.
    int keptLocals = 0;
    int localCapacity = keptLocalReferences;
    // Level 6: the views log their lines. The level is read once per call.
    bool views = false;
    // A Java primitive array may have changed in this call (an array was
    // held for NPP, or written back): later write-backs cannot assume that
    // their arrays still hold what was read.
    bool arraysWritten = false;
    // The same for the fields of pointer objects.
    bool pointersWritten = false;
    // A parameter holds (or may hold) a Java array: the hold phases have
    // work to do.
    bool mayHold = false;
    // The bytes of the call's arena taken, and the arena (null: none,
    // pointer arrays take the heap).
    std::uint32_t arenaUsed = 0;
    unsigned char* arena = nullptr;

    // Bytes of the arena, or null where it has no room left.
    void* take(std::size_t bytes)
    {
        bytes = (bytes + 15) & ~std::size_t{15};
        if (arena == nullptr || CallArena::capacity - arenaUsed < bytes) {
            return nullptr;
        }
        void* p = arena + arenaUsed;
        arenaUsed += static_cast<std::uint32_t>(bytes);
        return p;
    }

    bool keepLocals(int n)
    {
        if (localCapacity - keptLocals < n) {
            return false;
        }
        keptLocals += n;
        return true;
    }
};

struct PointerArray;

// What a non-null pointer object stands for during the call: a device or
// host address (nativePointer, plus byteOffset for a pelora/Pointer), a
// direct buffer, an array-backed buffer held for NPP, or a native array of
// the addresses of further pointer objects. Every reference it needs past
// its making lives for the call: a local one in the native method's frame
// when the call can keep it there, else a global one.
class PointerView {
public:
    enum class Kind : std::uint8_t { None, Address, ObjectAddress, Direct, Array, Pointers };

    // Reads the object; false leaves an exception pending and the view
    // holding nothing. methodFrame: local references made now live in the
    // native method's frame (not in a local frame pushed for a pointer
    // array, which ends before NPP is called).
    bool make(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth, bool methodFrame);
    // The same for a pelora/Pointer whose nativePointer was read and found 0.
    bool makeWithoutAddress(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
        bool methodFrame);

    // A view that holds nothing, before anything is read.
    void clear()
    {
        kind_ = Kind::None;
        global_ = false;
        pointer_ = false;
        fieldsHoldAddress_ = false;
        holds_ = false;
        simple_ = false;
    }

    // Whether the view holds Java arrays, whose addresses are known once held.
    bool holds() const { return holds_; }
    // Takes the critical holds: no JNI call other than
    // GetPrimitiveArrayCritical. False when one was refused.
    bool hold(JNIEnv* env);
    void unhold(JNIEnv* env, jint mode);

    // Ends the view: writes back what must reach Java (only with writeBack;
    // never with an exception pending), releases what the view holds and
    // logs its release line. Answers the write-back's success.
    bool release(JNIEnv* env, CallState& state, bool writeBack, jint mode)
    {
        if (kind_ <= Kind::ObjectAddress && !state.views) {
            kind_ = Kind::None;
            return true;
        }
        return releaseFully(env, state, writeBack, mode);
    }

    // The same for a view of an array of pointers (Kind::Pointers).
    bool releasePointers(JNIEnv* env, CallState& state, bool writeBack, jint mode);
    // Whether a view of an array of pointers needs no release (see below).
    bool releasedSimply(const CallState& state, bool writeBack) const;
    // The view of an array of pointers none of whose elements has a view,
    // its array's reference kept in the native method's frame.
    void takeSimplePointers(PointerArray* a, jobject array, jlong offset);

    // The address for NPP; for held arrays only after hold.
    std::uint64_t address() const { return address_; }
    // Memory of this call only (a held array, a native array of the view):
    // its address must never reach Java.
    bool addressIsCallLocal() const { return kind_ == Kind::Array || kind_ == Kind::Pointers; }
    // Whether the object is a pelora/Pointer.
    bool isPointer() const { return pointer_; }
    // Whether setting nativePointer to the address (and a pelora/Pointer's
    // byteOffset to 0) leaves the object as it was read.
    bool fieldsHoldAddress() const { return fieldsHoldAddress_; }

private:
    friend struct ViewMaker;

    bool releaseFully(JNIEnv* env, CallState& state, bool writeBack, jint mode);
    void dropReference(JNIEnv* env);

    // Nothing is set before clear() or value-initialization; each kind sets
    // what it uses.
    std::uint64_t address_;
    jobject ref_;  // Direct: the buffer; Array: its array; Pointers: the Java array of pointers
    union {
        void* held_;           // Array: the held address, while held
        PointerArray* array_;  // Pointers: the elements and their native array
    };
    Kind kind_;
    bool global_;  // ref_ is a global reference
    bool pointer_;
    bool fieldsHoldAddress_;
    bool holds_;
    bool simple_;  // Pointers: see releasedSimply
};

// A pointer-array view: the native array NPP reads and, per element, what
// the call knows of it, in one block from the call's arena where it fits,
// else from the heap. An element that is a device address (or another
// NativePointerObject) below level 6 is kept as its entry and a few flags;
// any other has a view. The room for the views is taken when the first
// element needs one: with the block where the block is on the heap, else
// from the arena where it still has room.
struct PointerArray {
    enum Flag : std::uint8_t {
        Present = 1,       // the Java array holds an element here
        IsPointer = 2,     // a pelora/Pointer
        HoldsAddress = 4,  // writing its entry back leaves it as it was read
        CallLocal = 8,     // its entry is memory of this call only
        Viewed = 16,       // views[i] is its view
    };

    // Per element: what its entry held when NPP was called, its local
    // reference (when kept), its flags.
    struct Record {
        std::uint64_t given;
        jobject object;
        std::uint8_t flags;
    };

    std::uint64_t* entries;  // at least one, 0 for an empty array
    Record* records;
    PointerView* views;      // null until an element needs a view; constructed for Viewed elements only
    jsize count;
    bool onHeap;
    bool viewsOnHeap;
    bool holds;              // some element holds a Java array
    bool viewed;             // some element has a view

    static constexpr std::size_t round(std::size_t bytes) { return (bytes + 15) & ~std::size_t{15}; }
    // The block: the array, the entries, the records; on the heap with the
    // views after them.
    static constexpr std::size_t blockBytes(std::size_t entries)
    {
        return round(sizeof(PointerArray)) + (sizeof(std::uint64_t) + sizeof(Record)) * entries;
    }

    static RARARU_INLINE PointerArray* create(CallState& state, jsize count)
    {
        std::size_t m = count > 0 ? static_cast<std::size_t>(count) : 1;
        std::size_t bytes = blockBytes(m);
        void* block = state.take(bytes);
        PointerArray* a;
        if (RARARU_LIKELY(block != nullptr)) {
            a = static_cast<PointerArray*>(block);
            a->views = nullptr;
            a->onHeap = false;
        } else {
            block = ::operator new(round(bytes) + sizeof(PointerView) * m, std::nothrow);
            if (block == nullptr) {
                return nullptr;
            }
            a = static_cast<PointerArray*>(block);
            a->views = reinterpret_cast<PointerView*>(static_cast<unsigned char*>(block) + round(bytes));
            a->onHeap = true;
        }
        a->entries = reinterpret_cast<std::uint64_t*>(static_cast<unsigned char*>(block) + round(sizeof(PointerArray)));
        a->records = reinterpret_cast<Record*>(a->entries + m);
        if (count <= 0) {
            a->entries[0] = 0;
            a->records[0].given = 0;
        }
        a->count = count;
        a->viewsOnHeap = false;
        a->holds = false;
        a->viewed = false;
        return a;
    }

    // Whether the write-back of the entries would write nothing: each entry
    // as it was, and its element holding it (until a write of this call) or
    // the entry memory of this call only.
    bool unchanged(const CallState& state) const
    {
        std::uint8_t skips = state.pointersWritten ? CallLocal : CallLocal | HoldsAddress;
        for (jsize i = 0; i < count; i++) {
            if (entries[i] != records[i].given || !(records[i].flags & skips)) {
                return false;
            }
        }
        return true;
    }

    // The room for the views, before the first is made; false where it was
    // refused.
    bool roomForViews(CallState& state)
    {
        if (views != nullptr) {
            return true;
        }
        std::size_t bytes = sizeof(PointerView) * static_cast<std::size_t>(count > 0 ? count : 1);
        void* room = state.take(bytes);
        if (room == nullptr) {
            room = ::operator new(bytes, std::nothrow);
            if (room == nullptr) {
                return false;
            }
            viewsOnHeap = true;
        }
        views = static_cast<PointerView*>(room);
        return true;
    }

    static void destroy(PointerArray* a)
    {
        if (a->viewsOnHeap) {
            ::operator delete(a->views);
        }
        if (a->onHeap) {
            ::operator delete(a);
        }
    }
};

// A view of an array of pointers the call's arena holds, none of whose
// elements has a view, its reference local (simple): true where it needs
// nothing more, that is where nothing is to be written back (writeBack
// false, or every entry as it was and its element holding it).
inline bool PointerView::releasedSimply(const CallState& state, bool writeBack) const
{
    if (!simple_) {
        return false;
    }
    if (!writeBack) {
        return true;
    }
    return array_->unchanged(state);
}

// The pointer parameters the converter does not read to the end itself,
// each read out of line into the parameter's view from where the converter
// stopped: below level 6, a pelora/Pointer holding an array of pointers,
// and one holding a buffer other than a direct buffer the native method's
// frame keeps with no byteOffset and no extent to check (memory: its direct
// address and offset its byteOffset, or null for none, in which case the
// byteOffset is read here); at level 6 every pointer, whole. False leaves
// an exception pending and the view holding nothing.
bool readPointerArrayParameter(JNIEnv* env, jobject object, jobject pointers, CallState& state, const Demand& demand,
    PointerView& view);
// A buffer whose reference the native method's frame keeps needs no view:
// a direct buffer is its address, an array-backed buffer's array is held by
// the converter (array; address is the byteOffset until held).
bool readBufferParameter(JNIEnv* env, jobject object, jobject buffer, void* memory, jlong offset, CallState& state,
    const Demand& demand, PointerView& view, std::uint64_t& address, jarray& array);
bool readLoggedParameter(JNIEnv* env, jobject object, CallState& state, const Demand& demand, PointerView& view);

// A buffer without a direct address, below level 6, where the native
// method's frame keeps its reference and its array's (room for both counted
// by the caller): an array-backed buffer's array and its byteOffset, to be
// held by the caller; a null array leaves an exception pending.
struct ArrayRead {
    jarray array;
    jlong offset;
};
ArrayRead readArrayBuffer(JNIEnv* env, jobject object, jobject buffer, const char* nullMessage, std::uint64_t bytes);

void logViewStart(jobject object);
void logView(const char* line);

// A pelora/Pointer holding a native address, and any other
// NativePointerObject, are read here; the rest out of line.
inline bool PointerView::make(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
    bool methodFrame)
{
    if (state.views) {
        logViewStart(object);
    }
    if (!env->IsInstanceOf(object, Pointer_class)) {
        if (state.views) {
            logView("Initializing NativePointerObjectPointerData\n");
        }
        kind_ = Kind::ObjectAddress;
        fieldsHoldAddress_ = true;
        address_ = static_cast<std::uint64_t>(env->GetLongField(object, NativePointerObject_nativePointer));
        return true;
    }
    jlong nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
    if (nativePointer == 0) {
        return makeWithoutAddress(env, object, state, demand, depth, methodFrame);
    }
    if (state.views) {
        logView("Initializing NativePointerData\n");
    }
    jlong offset = env->GetLongField(object, Pointer_byteOffset);
    kind_ = Kind::Address;
    pointer_ = true;
    fieldsHoldAddress_ = offset == 0;
    address_ = static_cast<std::uint64_t>(nativePointer) + static_cast<std::uint64_t>(offset);
    return true;
}

// Nesting of pointer arrays beyond this depth (an array that contains itself,
// for one) is refused with an IllegalArgumentException.
constexpr int maxPointerArrayDepth = 64;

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

// A byteOffset into a native array of count pointers, checked only when it
// is not 0 (or NPP fixes an extent).
inline bool entriesFit(JNIEnv* env, const Demand& demand, jlong offset, jsize count)
{
    return (offset == 0 && demand.bytes == 0)
        || checkBounds(env, demand, offset, sizeof(std::uint64_t) * static_cast<std::uint64_t>(count), true);
}


inline void PointerView::takeSimplePointers(PointerArray* a, jobject array, jlong offset)
{
    address_ = addOffset(reinterpret_cast<std::uintptr_t>(a->entries), offset);
    ref_ = array;
    array_ = a;
    kind_ = Kind::Pointers;
    global_ = false;
    pointer_ = true;
    fieldsHoldAddress_ = false;
    holds_ = false;
    simple_ = !a->onHeap;
}

// The reading of an array of pointers (see readPointerArrayParameter) where
// the native method's frame cannot keep the references as it stands; and
// from an element other than a device address on.
bool readPointerArrayFully(JNIEnv* env, jobject object, jobject pointers, CallState& state, const Demand& demand,
    PointerView& view, jsize count);
bool readPointerArrayRest(JNIEnv* env, jobject object, jobject pointers, CallState& state, const Demand& demand,
    PointerView& view, PointerArray* a, jsize from, jobject read);

// The elements' references, and the array's, kept in the native method's
// frame (counted already).
RARARU_INLINE bool readPointerArrayInline(JNIEnv* env, jobject object, jobject pointers, CallState& state,
    const Demand& demand, PointerView& view, jsize count)
{
    PointerArray* a = PointerArray::create(state, count);
    if (a == nullptr) {
        raiseJavaException(env, "java/lang/OutOfMemoryError", "Out of memory while initializing pointer array");
        return false;
    }
    auto elements = static_cast<jobjectArray>(pointers);
    std::uint64_t* entries = a->entries;
    PointerArray::Record* records = a->records;
    for (jsize i = 0; i < count; i++) {
        jobject element = env->GetObjectArrayElement(elements, i);
        records[i].object = element;
        std::uint64_t entry = 0;
        std::uint8_t flags = 0;
        if (element != nullptr) {
            bool pointer = env->IsInstanceOf(element, Pointer_class);
            jlong nativePointer = env->GetLongField(element, NativePointerObject_nativePointer);
            entry = static_cast<std::uint64_t>(nativePointer);
            flags = PointerArray::Present | PointerArray::HoldsAddress;
            if (pointer) {
                if (nativePointer == 0) {
                    return readPointerArrayRest(env, object, pointers, state, demand, view, a, i, element);
                }
                jlong offset = env->GetLongField(element, Pointer_byteOffset);
                entry = addOffset(entry, offset);
                flags = offset == 0 ? PointerArray::Present | PointerArray::HoldsAddress | PointerArray::IsPointer
                                    : PointerArray::Present | PointerArray::IsPointer;
            }
        }
        records[i].flags = flags;
        entries[i] = records[i].given = entry;
    }
    // nothing of it holds a Java array
    jlong offset = env->GetLongField(object, Pointer_byteOffset);
    if (!entriesFit(env, demand, offset, count)) {
        PointerArray::destroy(a);
        return false;
    }
    view.takeSimplePointers(a, pointers, offset);
    return true;
}


// A pointer parameter holding an array of pointers. The common case, device
// addresses (or other NativePointerObjects) whose references the native
// method's frame keeps, is read in a loop of its own; the reader of every
// pointer array goes on from the first other element.
RARARU_INLINE bool readPointerArrayInline(JNIEnv* env, jobject object, jobject pointers, CallState& state,
    const Demand& demand, PointerView& view)
{
    jsize count = env->GetArrayLength(static_cast<jarray>(pointers));
    if (!state.keepLocals(count + 1)) {
        return readPointerArrayFully(env, object, pointers, state, demand, view, count);
    }
    return readPointerArrayInline(env, object, pointers, state, demand, view, count);
}

} // namespace rararu
