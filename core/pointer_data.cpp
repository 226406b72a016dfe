#include "pointer_data.h"

#include "cache.h"
#include "log.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace rararu {

namespace {

const char* const kOutOfMemoryError = "java/lang/OutOfMemoryError";
const char* const kIllegalArgument = "java/lang/IllegalArgumentException";

// The arguments of the buffer methods called, which take none.
const jvalue noArguments[1] = {};

// A pointer array of at most this many entries keeps its elements' local
// references in the native method's frame, making room for them with
// EnsureLocalCapacity where the call has too little left; a larger one, and
// one nested in another that could not keep them, works in a local frame.
constexpr jsize maxKeptElements = 1024;

void refuse(JNIEnv* env, const Demand& demand, const char* cause)
{
    const char* null = std::strstr(demand.nullMessage, " is null ");
    int head = null != nullptr ? static_cast<int>(null - demand.nullMessage) : 0;
    const char* tail = null != nullptr ? null + std::strlen(" is null") : "";
    char message[256];
    std::snprintf(message, sizeof message, "%.*s %s%s", head, demand.nullMessage, cause, tail);
    raiseJavaException(env, kIllegalArgument, message);
}

// The size of one element of a java.nio buffer. A class not known here
// counts as one byte, the least memory its capacity can stand for.
std::uint64_t bufferElementSize(JNIEnv* env, jobject buffer)
{
    for (const BufferClass& c : bufferClasses) {
        if (env->IsInstanceOf(buffer, c.cls)) {
            return c.elementSize;
        }
    }
    return 1;
}

// The bounds of a buffer view whose memory is count elements of the
// buffer's type. Every element is at least one byte, so the element size is
// asked for only when the count alone cannot tell.
bool checkBufferBounds(JNIEnv* env, const Demand& demand, jlong offset, jlong count, jobject buffer)
{
    std::uint64_t n = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    if (offset >= 0 && static_cast<std::uint64_t>(offset) <= n && n - static_cast<std::uint64_t>(offset) >= demand.bytes) {
        return true;
    }
    if (offset < 0) {
        return checkBounds(env, demand, offset, 0, false);
    }
    return checkBounds(env, demand, offset, n * bufferElementSize(env, buffer), false);
}

} // namespace

static_assert(PointerArray::round(PointerArray::blockBytes(64)) + sizeof(PointerView) * 64 <= CallArena::capacity,
    "the call's arena holds a pointer array of 64 entries and their views");

void logViewStart(jobject object)
{
    writeLog("Initializing pointer data for Java NativePointerObject %p\n", static_cast<void*>(object));
}

void logView(const char* line)
{
    writeLog("%s", line);
}

// What the view of a buffer reads: the address (a direct buffer's memory
// plus the byteOffset) or the byteOffset (an array-backed buffer, whose
// address is known once held), and the reference the view needs for the
// call.
struct BufferRead {
    std::uint64_t address;
    jobject ref;
    bool array;
    bool global;
};

struct ViewMaker {
    // Keeps a reference the view needs for the call: the local one where
    // the native method's frame has room, else a global one (the local is
    // dropped).
    static RARARU_INLINE bool keep(JNIEnv* env, jobject local, CallState& state, bool methodFrame,
        const char* refusal, BufferRead& r)
    {
        if (methodFrame && state.keepLocals(1)) {
            r.ref = local;
            r.global = false;
            return true;
        }
        r.ref = env->NewGlobalRef(local);
        env->DeleteLocalRef(local);
        if (r.ref == nullptr) {
            reportRefused(env, refusal);
            return false;
        }
        r.global = true;
        return true;
    }

    // A direct buffer, its address and byteOffset read: its memory lives as
    // long as the buffer, which the reference keeps reachable.
    static RARARU_INLINE bool readDirect(JNIEnv* env, jobject buffer, void* memory, jlong offset, CallState& state,
        const Demand& demand, bool methodFrame, BufferRead& r)
    {
        if ((offset != 0 || demand.bytes != 0)
            && !checkBufferBounds(env, demand, offset, env->GetDirectBufferCapacity(buffer), buffer)) {
            return false;
        }
        if (!keep(env, buffer, state, methodFrame, "Out of memory while creating buffer reference", r)) {
            return false;
        }
        r.array = false;
        r.address = addOffset(reinterpret_cast<std::uintptr_t>(memory), offset);
        return true;
    }

    // A buffer without a direct address: hasArray() answers for the
    // others, and isDirect() is asked only of a buffer that neither has told
    // about. An array-backed buffer's array is held from the hold phase
    // until its view is released.
    static RARARU_INLINE bool readOther(JNIEnv* env, jobject object, jobject buffer, CallState& state,
        const Demand& demand, bool methodFrame, BufferRead& r)
    {
        jboolean hasArray = env->CallBooleanMethodA(buffer, Buffer_hasArray, noArguments);
        if (env->ExceptionCheck()) {
            return false;
        }
        if (!hasArray) {
            jboolean direct = env->CallBooleanMethodA(buffer, Buffer_isDirect, noArguments);
            if (env->ExceptionCheck()) {
                return false;
            }
            if (direct) {
                if (state.views) {
                    logView("Initializing DirectBufferPointerData\n");
                }
                raiseJavaException(env, kIllegalArgument, "Failed to obtain direct buffer address");
                return false;
            }
            logMessage(1, "Buffer is neither direct nor has an array\n");
            raiseJavaException(env, kIllegalArgument, "Buffer is neither direct nor has an array");
            return false;
        }
        if (state.views) {
            logView("Initializing ArrayBufferPointerData\n");
        }
        jobject array = env->CallObjectMethodA(buffer, Buffer_array, noArguments);
        if (env->ExceptionCheck()) {
            return false;
        }
        if (array == nullptr) {
            reportRefused(env, "Out of memory while creating array reference");
            return false;
        }
        if (!keep(env, array, state, methodFrame, "Out of memory while creating array reference", r)) {
            return false;
        }
        jlong offset = env->GetLongField(object, Pointer_byteOffset);
        if ((offset != 0 || demand.bytes != 0)
            && !checkBufferBounds(env, demand, offset, env->GetArrayLength(static_cast<jarray>(r.ref)), buffer)) {
            if (r.global) {
                env->DeleteGlobalRef(r.ref);
            }
            return false;
        }
        if (!(methodFrame && state.keepLocals(1))) {
            env->DeleteLocalRef(buffer);
        }
        r.array = true;
        r.address = static_cast<std::uint64_t>(offset);
        return true;
    }

    // A buffer: the direct address is asked for first, which answers for
    // every direct buffer without calling into Java.
    static RARARU_INLINE bool readBuffer(JNIEnv* env, jobject object, jobject buffer, CallState& state,
        const Demand& demand, bool methodFrame, BufferRead& r)
    {
        void* memory = env->GetDirectBufferAddress(buffer);
        if (memory == nullptr) {
            return readOther(env, object, buffer, state, demand, methodFrame, r);
        }
        if (state.views) {
            logView("Initializing DirectBufferPointerData\n");
        }
        return readDirect(env, buffer, memory, env->GetLongField(object, Pointer_byteOffset), state, demand,
            methodFrame, r);
    }

    static void markPointer(PointerView& v) { v.pointer_ = true; }

    static void take(PointerView& v, const BufferRead& r)
    {
        v.kind_ = r.array ? PointerView::Kind::Array : PointerView::Kind::Direct;
        v.holds_ = r.array;
        v.ref_ = r.ref;
        v.global_ = r.global;
        v.held_ = nullptr;
        v.address_ = r.address;
    }

    static bool makePointers(PointerView& v, JNIEnv* env, jobject object, jobject pointers, CallState& state,
        const Demand& demand, int depth, bool methodFrame, jsize count = -1);
    static bool keepElements(JNIEnv* env, CallState& state, jsize count, int depth, bool& kept);
    static bool readElements(JNIEnv* env, PointerArray* a, jobjectArray elements, jsize from, jobject read,
        CallState& state, const Demand& elementDemand, int depth, bool kept, jsize& made);
    static RARARU_INLINE bool finishPointers(PointerView& v, JNIEnv* env, jobject object, PointerArray* a,
        jobject array, bool global, CallState& state, const Demand& demand, bool ok, jsize made);
    static RARARU_INLINE bool writeBack(JNIEnv* env, CallState& state, PointerArray* a, jobjectArray elements);
};

bool readBufferParameter(JNIEnv* env, jobject object, jobject buffer, void* memory, jlong offset, CallState& state,
    const Demand& demand, PointerView& view, std::uint64_t& address, jarray& array)
{
    BufferRead r;
    bool read = memory != nullptr ? ViewMaker::readDirect(env, buffer, memory, offset, state, demand, true, r)
                                  : ViewMaker::readOther(env, object, buffer, state, demand, true, r);
    if (!read) {
        return false;
    }
    state.mayHold = state.mayHold || r.array;
    if (!r.global) {
        address = r.address;
        if (r.array) {
            array = static_cast<jarray>(r.ref);
        }
        return true;
    }
    ViewMaker::markPointer(view);
    ViewMaker::take(view, r);
    address = view.address();
    return true;
}

ArrayRead readArrayBuffer(JNIEnv* env, jobject object, jobject buffer, const char* nullMessage, std::uint64_t bytes)
{
    CallState counted;  // the caller has counted both references
    counted.localCapacity = 2;
    BufferRead r;
    if (!ViewMaker::readOther(env, object, buffer, counted, Demand{nullMessage, bytes, 0}, true, r)) {
        return ArrayRead{nullptr, 0};
    }
    return ArrayRead{static_cast<jarray>(r.ref), static_cast<jlong>(r.address)};
}

// Level 6: every pointer has its view, whose lines are logged.
bool readLoggedParameter(JNIEnv* env, jobject object, CallState& state, const Demand& demand, PointerView& view)
{
    if (!view.make(env, object, state, demand, 0, true)) {
        return false;
    }
    state.mayHold = state.mayHold || view.holds();
    return true;
}

// A pelora/Pointer whose nativePointer is 0: an array of pointers wins over
// a buffer; with neither, the address is 0.
bool PointerView::makeWithoutAddress(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
    bool methodFrame)
{
    pointer_ = true;
    jobject pointers = env->GetObjectField(object, Pointer_pointers);
    if (pointers != nullptr) {
        if (state.views) {
            logView("Initializing PointersArrayPointerData\n");
        }
        return ViewMaker::makePointers(*this, env, object, pointers, state, demand, depth, methodFrame);
    }
    jobject buffer = env->GetObjectField(object, Pointer_buffer);
    if (buffer == nullptr) {
        if (state.views) {
            logView("Initializing NativePointerObjectPointerData\n");
        }
        kind_ = Kind::ObjectAddress;
        address_ = 0;
        return true;
    }
    BufferRead r;
    if (!ViewMaker::readBuffer(env, object, buffer, state, demand, methodFrame, r)) {
        return false;
    }
    ViewMaker::take(*this, r);
    return true;
}

// A local reference is left to its frame.
void PointerView::dropReference(JNIEnv* env)
{
    if (global_) {
        env->DeleteGlobalRef(ref_);
    }
    ref_ = nullptr;
    global_ = false;
}

// Elements from on, into the array's entries; read: element from was read
// already and is a pelora/Pointer whose nativePointer is 0 (null: not read).
// made: the elements done, the failed one not counted.
bool ViewMaker::readElements(JNIEnv* env, PointerArray* a, jobjectArray elements, jsize from, jobject read,
    CallState& state, const Demand& elementDemand, int depth, bool kept, jsize& made)
{
    bool views = state.views;
    std::uint64_t* entries = a->entries;
    PointerArray::Record* records = a->records;
    jsize count = a->count;
    for (made = from; made < count; made++) {
        jobject element = read;
        bool addressRead = read != nullptr;
        read = nullptr;
        if (!addressRead) {
            element = env->GetObjectArrayElement(elements, made);
            records[made].object = element;
            if (element == nullptr) {
                records[made].flags = 0;
                entries[made] = records[made].given = 0;
                continue;
            }
        }
        // a device address, or another NativePointerObject
        if (!views && !addressRead) {
            bool pointer = env->IsInstanceOf(element, Pointer_class);
            jlong nativePointer = env->GetLongField(element, NativePointerObject_nativePointer);
            addressRead = pointer && nativePointer == 0;
            if (!addressRead) {
                std::uint64_t entry = static_cast<std::uint64_t>(nativePointer);
                std::uint8_t flags = PointerArray::Present | PointerArray::HoldsAddress;
                if (pointer) {
                    jlong offset = env->GetLongField(element, Pointer_byteOffset);
                    entry = addOffset(entry, offset);
                    flags = offset == 0 ? flags | PointerArray::IsPointer : PointerArray::Present | PointerArray::IsPointer;
                }
                records[made].flags = flags;
                entries[made] = records[made].given = entry;
                if (!kept) {
                    env->DeleteLocalRef(element);
                    records[made].object = nullptr;
                }
                continue;
            }
        }
        // anything else has a view
        if (!a->roomForViews(state)) {
            if (!kept) {
                env->DeleteLocalRef(element);
                records[made].object = nullptr;
            }
            records[made].flags = 0;
            raiseJavaException(env, kOutOfMemoryError, "Out of memory while initializing pointer array");
            return false;
        }
        PointerView& e = *new (&a->views[made]) PointerView();
        bool madeOne = addressRead ? e.makeWithoutAddress(env, element, state, elementDemand, depth + 1, kept)
                                   : e.make(env, element, state, elementDemand, depth + 1, kept);
        if (!kept) {
            env->DeleteLocalRef(element);
            records[made].object = nullptr;
        }
        if (!madeOne) {
            records[made].flags = 0;  // holds nothing
            return false;
        }
        std::uint8_t flags = PointerArray::Present | PointerArray::Viewed;
        flags |= e.isPointer() ? PointerArray::IsPointer : 0;
        flags |= e.fieldsHoldAddress() ? PointerArray::HoldsAddress : 0;
        flags |= e.addressIsCallLocal() ? PointerArray::CallLocal : 0;
        records[made].flags = flags;
        a->viewed = true;
        if (e.holds()) {
            a->holds = true;  // the address is known once held
            entries[made] = records[made].given = 0;
        } else {
            entries[made] = records[made].given = e.address();
        }
    }
    return true;
}

// The view takes the array: its native array, plus the byteOffset.
RARARU_INLINE bool ViewMaker::finishPointers(PointerView& v, JNIEnv* env, jobject object, PointerArray* a, jobject array,
    bool global, CallState& state, const Demand& demand, bool ok, jsize made)
{
    jlong offset = 0;
    if (ok) {
        offset = env->GetLongField(object, Pointer_byteOffset);
        ok = entriesFit(env, demand, offset, a->count);
    }
    if (!ok) {
        // The failed element's view holds nothing; those before it are released.
        if (a->viewed) {
            for (jsize i = 0; i < made; i++) {
                if (a->records[i].flags & PointerArray::Viewed) {
                    a->views[i].release(env, state, false, JNI_ABORT);
                }
            }
        }
        PointerArray::destroy(a);
        if (global) {
            env->DeleteGlobalRef(array);
        }
        return false;
    }
    v.kind_ = PointerView::Kind::Pointers;
    v.ref_ = array;
    v.global_ = global;
    v.holds_ = a->holds;
    v.array_ = a;
    v.address_ = addOffset(reinterpret_cast<std::uintptr_t>(a->entries), offset);
    return true;
}

// The elements' references stay in the native method's frame (kept) if it
// has room for them and for the Java array, or can be given room; else they
// are made in a local frame of their own. False: the room was refused.
bool ViewMaker::keepElements(JNIEnv* env, CallState& state, jsize count, int depth, bool& kept)
{
    if (state.keepLocals(count + 1)) {
        kept = true;
    } else if (depth == 0 && count <= maxKeptElements) {
        // room for the array, its elements and what their views keep; the
        // capacity asked for counts every reference the frame holds
        int room = 3 * count + 1;
        if (env->EnsureLocalCapacity(state.keptLocals + room + passingLocalReferences) < 0) {
            reportRefused(env, "Out of memory while reserving local references for a pointer array");
            return false;
        }
        state.localCapacity = state.keptLocals + room;
        state.keptLocals += count + 1;
        kept = true;
    }
    return true;
}

bool ViewMaker::makePointers(PointerView& v, JNIEnv* env, jobject object, jobject pointers, CallState& state,
    const Demand& demand, int depth, bool methodFrame, jsize count)
{
    if (depth >= maxPointerArrayDepth) {
        raiseJavaException(env, kIllegalArgument, "Pointer arrays nested too deeply (an array that contains itself?)");
        return false;
    }
    if (count < 0) {
        count = env->GetArrayLength(static_cast<jarray>(pointers));
    }
    bool kept = false;
    if (methodFrame && !keepElements(env, state, count, depth, kept)) {
        return false;
    }
    jobject array = pointers;
    bool global = false;
    if (!kept) {
        BufferRead r;
        if (!keep(env, pointers, state, methodFrame, "Out of memory while creating global reference for pointer data", r)) {
            return false;
        }
        array = r.ref;
        global = r.global;
    }
    PointerArray* a = PointerArray::create(state, count);
    if (a == nullptr) {
        raiseJavaException(env, kOutOfMemoryError, "Out of memory while initializing pointer array");
        if (global) {
            env->DeleteGlobalRef(array);
        }
        return false;
    }
    // Each level of nesting that cannot keep its references works in a
    // local frame of its own, so that deep nesting never holds more local
    // references than a frame guarantees.
    if (!kept && env->PushLocalFrame(4) < 0) {
        PointerArray::destroy(a);
        if (global) {
            env->DeleteGlobalRef(array);
        }
        return false;
    }
    jsize made = 0;
    bool ok = readElements(env, a, static_cast<jobjectArray>(array), 0, nullptr, state, demand.forElements(), depth,
        kept, made);
    if (!kept) {
        env->PopLocalFrame(nullptr);
    }
    return finishPointers(v, env, object, a, array, global, state, demand, ok, made);
}


// An array of pointers, below level 6, whose elements' references cannot
// all stay in the native method's frame as it stands.
bool readPointerArrayFully(JNIEnv* env, jobject object, jobject pointers,
    CallState& state, const Demand& demand, PointerView& view, jsize count)
{
    view.clear();
    ViewMaker::markPointer(view);
    bool kept = false;
    if (!ViewMaker::keepElements(env, state, count, 0, kept)) {
        return false;
    }
    if (kept) {
        return readPointerArrayInline(env, object, pointers, state, demand, view, count);
    }
    if (!ViewMaker::makePointers(view, env, object, pointers, state, demand, 0, true, count)) {
        return false;
    }
    state.mayHold = state.mayHold || view.holds();
    return true;
}

// The elements from the given one on, their references kept in the native
// method's frame (counted already); read: that element was read and is a
// pelora/Pointer whose nativePointer is 0 (null: not read).
bool readPointerArrayRest(JNIEnv* env, jobject object, jobject pointers,
    CallState& state, const Demand& demand, PointerView& view, PointerArray* a, jsize from, jobject read)
{
    view.clear();
    ViewMaker::markPointer(view);
    jsize made = from;
    bool ok = ViewMaker::readElements(env, a, static_cast<jobjectArray>(pointers), from, read, state,
        demand.forElements(), 0, true, made);
    if (!ViewMaker::finishPointers(view, env, object, a, pointers, false, state, demand, ok, made)) {
        return false;
    }
    state.mayHold = state.mayHold || view.holds();
    return true;
}

bool PointerView::hold(JNIEnv* env)
{
    if (kind_ == Kind::Array) {
        held_ = env->GetPrimitiveArrayCritical(static_cast<jarray>(ref_), nullptr);
        if (held_ == nullptr) {
            return false;
        }
        address_ += reinterpret_cast<std::uintptr_t>(held_);
        return true;
    }
    PointerArray* a = array_;
    for (jsize i = 0; i < a->count; i++) {
        if ((a->records[i].flags & PointerArray::Viewed) && a->views[i].holds()) {
            PointerView& e = a->views[i];
            if (!e.hold(env)) {
                return false;
            }
            a->entries[i] = a->records[i].given = e.address();
        }
    }
    return true;
}

// The release passes the mode on whether or not the hold was a copy: for
// the array itself the mode changes nothing, and a VM that hands out a copy
// without saying so (HotSpot under -Xcheck:jni) still gets what NPP wrote
// copied back.
void PointerView::unhold(JNIEnv* env, jint mode)
{
    if (kind_ == Kind::Array) {
        if (held_ != nullptr) {
            env->ReleasePrimitiveArrayCritical(static_cast<jarray>(ref_), held_, mode);
            held_ = nullptr;
        }
        return;
    }
    if (kind_ == Kind::Pointers && holds_) {
        PointerArray* a = array_;
        for (jsize i = 0; i < a->count; i++) {
            if ((a->records[i].flags & PointerArray::Viewed) && a->views[i].holds()) {
                a->views[i].unhold(env, mode);
            }
        }
    }
}

// After NPP: the address each entry of the native array holds reaches its
// element, folding a pelora/Pointer's byteOffset into it. An address of a
// held array or of a nested view's native array dies with this call: it
// reaches Java only when NPP put another one there. A write that would
// leave the element as it was read is not made, unless an earlier write of
// this call may have changed the element.
RARARU_INLINE bool ViewMaker::writeBack(JNIEnv* env, CallState& state, PointerArray* a, jobjectArray elements)
{
    const std::uint64_t* entries = a->entries;
    const PointerArray::Record* records = a->records;
    jsize count = a->count;
    bool written = state.pointersWritten;
    // what an unchanged entry may skip: memory of the call, and until a
    // write of this call an element that already holds it
    std::uint8_t skips = written ? PointerArray::CallLocal : PointerArray::CallLocal | PointerArray::HoldsAddress;
    for (jsize i = 0; i < count; i++) {
        std::uint8_t flags = records[i].flags;
        std::uint64_t entry = entries[i];
        if (entry == records[i].given && (flags & skips)) {
            continue;
        }
        if (!(flags & PointerArray::Present)) {
            if (entry != 0) {
                raiseJavaException(env, "java/lang/NullPointerException", "Pointer pointing to NULL value");
                state.pointersWritten = written;
                return false;
            }
            continue;
        }
        jobject object = a->records[i].object;
        bool pointer = flags & PointerArray::IsPointer;
        if (object == nullptr) {
            // not kept: read again
            object = env->GetObjectArrayElement(elements, i);
            if (object == nullptr) {
                if (entry != 0) {
                    raiseJavaException(env, "java/lang/NullPointerException", "Pointer pointing to NULL value");
                    state.pointersWritten = written;
                    return false;
                }
                continue;
            }
            pointer = env->IsInstanceOf(object, Pointer_class);
        }
        env->SetLongField(object, NativePointerObject_nativePointer, static_cast<jlong>(entry));
        if (pointer) {
            env->SetLongField(object, Pointer_byteOffset, 0);
        }
        written = true;
        skips = PointerArray::CallLocal;
        if (object != a->records[i].object) {
            env->DeleteLocalRef(object);
        }
    }
    state.pointersWritten = written;
    return true;
}

// An array of pointers whose elements have no views, below level 6, most
// often written back with no JNI call at all, is released here.
bool PointerView::releasePointers(JNIEnv* env, CallState& state, bool writeBack, jint mode)
{
    if (!state.views && !array_->viewed && !global_ && (!writeBack || array_->unchanged(state))) {
        PointerArray::destroy(array_);
        kind_ = Kind::None;
        holds_ = false;
        return true;
    }
    return releaseFully(env, state, writeBack, mode);
}

bool PointerView::releaseFully(JNIEnv* env, CallState& state, bool writeBack, jint mode)
{
    bool ok = true;
    switch (kind_) {
    case Kind::None:
        break;
    case Kind::Address:
        if (state.views) {
            logView("Releasing NativePointerData\n");
        }
        break;
    case Kind::ObjectAddress:
        if (state.views) {
            logView("Releasing NativePointerObjectPointerData\n");
        }
        break;
    case Kind::Direct:
        if (state.views) {
            logView("Releasing DirectBufferPointerData\n");
        }
        dropReference(env);
        break;
    case Kind::Array:
        if (state.views) {
            logView("Releasing ArrayBufferPointerData\n");
        }
        unhold(env, mode);
        dropReference(env);
        break;
    case Kind::Pointers: {
        if (state.views) {
            logView("Releasing PointersArrayPointerData\n");
        }
        PointerArray* a = array_;
        if (writeBack) {
            ok = ViewMaker::writeBack(env, state, a, static_cast<jobjectArray>(ref_));
        }
        // a nested array writes back only while nothing has failed
        if (a->viewed) {
            for (jsize i = 0; i < a->count; i++) {
                if ((a->records[i].flags & PointerArray::Viewed) && !a->views[i].release(env, state, writeBack && ok, mode)) {
                    ok = false;
                }
            }
        }
        PointerArray::destroy(a);
        array_ = nullptr;
        dropReference(env);
        break;
    }
    }
    kind_ = Kind::None;
    holds_ = false;
    return ok;
}

bool checkBounds(JNIEnv* env, const Demand& demand, jlong offset, std::uint64_t size, bool entries)
{
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size) {
        refuse(env, demand, "has a byte offset outside its memory");
        return false;
    }
    std::uint64_t at = static_cast<std::uint64_t>(offset);
    if (entries && demand.entrySize != 0 && at % demand.entrySize != 0) {
        refuse(env, demand, "has a byte offset that is not a multiple of the pointer size");
        return false;
    }
    if (size - at < demand.bytes) {
        refuse(env, demand, "is too small");
        return false;
    }
    return true;
}

void reportRefused(JNIEnv* env, const char* message)
{
    if (!env->ExceptionCheck()) {
        raiseJavaException(env, kOutOfMemoryError, message);
    }
}

} // namespace rararu

namespace rararu {

bool readPointerArrayParameter(JNIEnv* env, jobject object, jobject pointers, CallState& state, const Demand& demand,
    PointerView& view)
{
    return readPointerArrayInline(env, object, pointers, state, demand, view);
}

} // namespace rararu
