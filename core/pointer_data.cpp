#include "pointer_data.h"

#include "cache.h"
#include "log.h"

#include <cstdio>
#include <new>

namespace rararu {

namespace {

const char* const kOutOfMemoryError = "java/lang/OutOfMemoryError";
const char* const kIllegalArgument = "java/lang/IllegalArgumentException";

// A pointer array of at most this many entries keeps its elements' local
// references in the native method's frame, making room for them with
// EnsureLocalCapacity where the call has too little left; a larger one, and
// one nested in another that could not keep them, works in a local frame.
constexpr jsize maxKeptElements = 1024;

void refuse(JNIEnv* env, const Demand& demand, const char* cause)
{
    char message[256];
    std::snprintf(message, sizeof message, "Parameter '%s' %s for %s", demand.parameter, cause, demand.function);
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

// The elements of a pointer-array view and the native array of their
// addresses that NPP reads, in one block: from the call's arena where it
// fits, else from the heap. The elements are set as they are read.
struct PointerArray {
    struct Element {
        PointerView view;
        jobject object;    // the element's local reference, when kept
        bool present;      // the Java array holds an element here
    };

    Element* elements;
    std::uint64_t* entries;  // at least one, 0 for an empty array
    jsize count;
    bool onHeap;
    // Some element's view has more to release than its line.
    bool releases;

    static PointerArray* create(CallState& state, jsize count)
    {
        std::size_t n = static_cast<std::size_t>(count);
        std::size_t bytes = sizeof(PointerArray) + sizeof(Element) * n + sizeof(std::uint64_t) * (n > 0 ? n : 1);
        void* block = state.arena != nullptr ? state.arena->take(bytes) : nullptr;
        bool onHeap = block == nullptr;
        if (onHeap) {
            block = ::operator new(bytes, std::nothrow);
            if (block == nullptr) {
                return nullptr;
            }
        }
        auto* a = static_cast<PointerArray*>(block);
        a->onHeap = onHeap;
        a->releases = false;
        a->count = count;
        a->elements = reinterpret_cast<Element*>(a + 1);
        a->entries = reinterpret_cast<std::uint64_t*>(a->elements + n);
        a->entries[0] = 0;
        return a;
    }

    static void destroy(PointerArray* a)
    {
        if (a->onHeap) {
            ::operator delete(a);
        }
    }
};

// The views of a wrapper's pointer parameters (eleven at most) and one
// pointer array of 64 entries fit the arena.
static_assert(sizeof(PointerArray) + 64 * (sizeof(PointerArray::Element) + sizeof(std::uint64_t))
            + 12 * ((sizeof(PointerView) + 15) & ~std::size_t{15})
        <= CallArena::capacity,
    "the call's arena holds a pointer array of 64 entries");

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

    // A buffer: the direct address is asked for first, which answers for
    // every direct buffer without calling into Java; hasArray() then
    // answers for the others, and isDirect() is asked only of a buffer that
    // neither has told about. A direct buffer's memory lives as long as the
    // buffer, which the reference keeps reachable; an array-backed buffer's
    // array is held from the hold phase until its view is released.
    static RARARU_INLINE bool readBuffer(JNIEnv* env, jobject object, jobject buffer, CallState& state,
        const Demand& demand, bool methodFrame, BufferRead& r)
    {
        void* memory = env->GetDirectBufferAddress(buffer);
        if (memory != nullptr) {
            if (state.views) {
                logView("Initializing DirectBufferPointerData\n");
            }
            jlong offset = env->GetLongField(object, Pointer_byteOffset);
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
        jboolean hasArray = env->CallBooleanMethod(buffer, Buffer_hasArray);
        if (env->ExceptionCheck()) {
            return false;
        }
        if (!hasArray) {
            jboolean direct = env->CallBooleanMethod(buffer, Buffer_isDirect);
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
        jobject array = env->CallObjectMethod(buffer, Buffer_array);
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

    static void take(PointerView& v, const BufferRead& r)
    {
        v.kind_ = r.array ? PointerView::Kind::Array : PointerView::Kind::Direct;
        v.holds_ = r.array;
        v.ref_ = r.ref;
        v.global_ = r.global;
        v.held_ = nullptr;
        v.address_ = r.address;
    }

    // Room for a parameter's view: the call's arena, else the heap.
    static PointerView* newView(JNIEnv* env, CallState& state)
    {
        void* room = state.arena != nullptr ? state.arena->take(sizeof(PointerView)) : nullptr;
        bool onHeap = room == nullptr;
        if (onHeap) {
            room = ::operator new(sizeof(PointerView), std::nothrow);
            if (room == nullptr) {
                raiseJavaException(env, kOutOfMemoryError, "Out of memory while initializing pointer data");
                return nullptr;
            }
        }
        auto* v = new (room) PointerView();
        v->onHeap_ = onHeap;
        return v;
    }

    static void deleteView(PointerView* v)
    {
        if (v->onHeap_) {
            v->~PointerView();
            ::operator delete(v);
        }
    }

    static bool makePointers(PointerView& v, JNIEnv* env, jobject object, jobject pointers, CallState& state,
        const Demand& demand, int depth, bool methodFrame);
};

ParameterPointer readParameterPointer(JNIEnv* env, jobject object, CallState& state, const Demand& demand,
    bool addressRead)
{
    ParameterPointer p;
    if (!addressRead) {
        // level 6: every pointer has its view, whose lines are logged
        PointerView* v = ViewMaker::newView(env, state);
        if (v == nullptr || !v->make(env, object, state, demand, 0, true)) {
            if (v != nullptr) {
                ViewMaker::deleteView(v);
            }
            p.failed = true;
            return p;
        }
        state.mayHold = state.mayHold || v->holds();
        p.view = v;
        p.address = v->address();
        return p;
    }
    // A pelora/Pointer whose nativePointer is 0: an array of pointers wins
    // over a buffer; with neither, the address is 0.
    jobject pointers = env->GetObjectField(object, Pointer_pointers);
    if (pointers != nullptr) {
        PointerView* v = ViewMaker::newView(env, state);
        if (v == nullptr) {
            p.failed = true;
            return p;
        }
        v->pointer_ = true;
        if (!ViewMaker::makePointers(*v, env, object, pointers, state, demand, 0, true)) {
            ViewMaker::deleteView(v);
            p.failed = true;
            return p;
        }
        state.mayHold = state.mayHold || v->holds();
        p.view = v;
        p.address = v->address();
        return p;
    }
    jobject buffer = env->GetObjectField(object, Pointer_buffer);
    if (buffer == nullptr) {
        return p;
    }
    BufferRead r;
    if (!ViewMaker::readBuffer(env, object, buffer, state, demand, true, r)) {
        p.failed = true;
        return p;
    }
    state.mayHold = state.mayHold || r.array;
    // A view whose release would do nothing is not kept: a direct buffer or
    // an array-backed buffer's array whose local reference lives as long as
    // the native method.
    if (!r.global) {
        p.address = r.address;
        if (r.array) {
            p.array = static_cast<jarray>(r.ref);
        }
        return p;
    }
    PointerView* v = ViewMaker::newView(env, state);
    if (v == nullptr) {
        env->DeleteGlobalRef(r.ref);
        p.failed = true;
        return p;
    }
    v->pointer_ = true;
    ViewMaker::take(*v, r);
    p.view = v;
    p.address = v->address();
    return p;
}

bool releaseParameterView(JNIEnv* env, PointerView* view, CallState& state, bool writeBack)
{
    bool ok = view->release(env, state, writeBack, 0);
    ViewMaker::deleteView(view);
    return ok;
}

// A pelora/Pointer whose nativePointer is 0: an array of pointers wins over
// a buffer; with neither, the address is 0.
bool PointerView::makeWithoutAddress(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
    bool methodFrame)
{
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

namespace {

// The refusal of a byteOffset into a native array of count pointers, for
// the rare offset that is not 0.
inline bool entriesFit(JNIEnv* env, const Demand& demand, jlong offset, jsize count)
{
    return (offset == 0 && demand.bytes == 0)
        || checkBounds(env, demand, offset, sizeof(std::uint64_t) * static_cast<std::uint64_t>(count), true);
}

} // namespace

bool ViewMaker::makePointers(PointerView& v, JNIEnv* env, jobject object, jobject pointers, CallState& state,
    const Demand& demand, int depth, bool methodFrame)
{
    if (depth >= maxPointerArrayDepth) {
        raiseJavaException(env, kIllegalArgument, "Pointer arrays nested too deeply (an array that contains itself?)");
        return false;
    }
    jsize count = env->GetArrayLength(static_cast<jarray>(pointers));
    // The elements' references stay in the native method's frame if it has
    // room for them and for the Java array (or can be given room), else they
    // are made in a local frame of their own.
    bool kept = false;
    if (methodFrame) {
        if (state.keepLocals(count + 1)) {
            kept = true;
        } else if (depth == 0 && count <= maxKeptElements) {
            // room for the array, its elements and what their views keep;
            // the capacity asked for counts every reference the frame holds
            int room = 3 * count + 1;
            if (env->EnsureLocalCapacity(state.keptLocals + room + passingLocalReferences) < 0) {
                reportRefused(env, "Out of memory while reserving local references for a pointer array");
                return false;
            }
            state.localCapacity = state.keptLocals + room;
            state.keptLocals += count + 1;
            kept = true;
        }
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
    auto elements = static_cast<jobjectArray>(array);
    PointerArray* a = PointerArray::create(state, count);
    if (a == nullptr) {
        raiseJavaException(env, kOutOfMemoryError, "Out of memory while initializing pointer array");
        if (global) {
            env->DeleteGlobalRef(array);
        }
        return false;
    }
    Demand elementDemand = demand.forElements();
    bool holds = false;
    bool releases = false;
    jsize made = 0;
    bool ok = true;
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
    for (; made < count; made++) {
        PointerArray::Element& e = a->elements[made];
        new (&e.view) PointerView();
        jobject element = env->GetObjectArrayElement(elements, made);
        e.object = kept ? element : nullptr;
        e.present = element != nullptr;
        if (element == nullptr) {
            a->entries[made] = 0;
            continue;
        }
        bool madeOne = e.view.make(env, element, state, elementDemand, depth + 1, kept);
        if (!kept) {
            env->DeleteLocalRef(element);
        }
        if (!madeOne) {
            ok = false;
            break;
        }
        releases = releases || e.view.kind_ > PointerView::Kind::ObjectAddress;
        if (e.view.holds()) {
            holds = true;  // the address is known once held
            a->entries[made] = 0;
        } else {
            a->entries[made] = e.view.address();
        }
    }
    if (!kept) {
        env->PopLocalFrame(nullptr);
    }
    jlong offset = 0;
    if (ok) {
        offset = env->GetLongField(object, Pointer_byteOffset);
        ok = entriesFit(env, demand, offset, count);
        made = count;
    }
    if (!ok) {
        // The failed element's view holds nothing; those before it are released.
        for (jsize i = 0; i < made; i++) {
            a->elements[i].view.release(env, state, false, JNI_ABORT);
        }
        PointerArray::destroy(a);
        if (global) {
            env->DeleteGlobalRef(array);
        }
        return false;
    }
    a->releases = releases;
    v.kind_ = PointerView::Kind::Pointers;
    v.ref_ = array;
    v.global_ = global;
    v.holds_ = holds;
    v.array_ = a;
    v.address_ = addOffset(reinterpret_cast<std::uintptr_t>(a->entries), offset);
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
        PointerView& v = a->elements[i].view;
        if (v.holds()) {
            if (!v.hold(env)) {
                return false;
            }
            a->entries[i] = v.address();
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
            if (a->elements[i].view.holds()) {
                a->elements[i].view.unhold(env, mode);
            }
        }
    }
}

namespace {

// After NPP: the address each entry of the native array holds reaches its
// element, folding a pelora/Pointer's byteOffset into it. An address of a
// held array or of a nested view's native array dies with this call: it
// reaches Java only when NPP put another one there. A write that would
// leave the element as it was read is not made, unless an earlier write of
// this call may have changed the element.
bool writeBackElements(JNIEnv* env, CallState& state, PointerArray* a, jobjectArray elements)
{
    for (jsize i = 0; i < a->count; i++) {
        PointerArray::Element& e = a->elements[i];
        std::uint64_t entry = a->entries[i];
        if (!e.present) {
            if (entry != 0) {
                raiseJavaException(env, "java/lang/NullPointerException", "Pointer pointing to NULL value");
                return false;
            }
            continue;
        }
        if (entry == e.view.address()
            && (e.view.addressIsCallLocal() || (e.view.fieldsHoldAddress() && !state.pointersWritten))) {
            continue;
        }
        jobject object = e.object;
        bool pointer = e.view.isPointer();
        if (object == nullptr) {
            // not kept: read again
            object = env->GetObjectArrayElement(elements, i);
            if (object == nullptr) {
                if (entry != 0) {
                    raiseJavaException(env, "java/lang/NullPointerException", "Pointer pointing to NULL value");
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
        state.pointersWritten = true;
        if (object != e.object) {
            env->DeleteLocalRef(object);
        }
    }
    return true;
}

} // namespace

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
            ok = writeBackElements(env, state, a, static_cast<jobjectArray>(ref_));
        }
        // a nested array writes back only while nothing has failed
        if (a->releases || state.views) {
            for (jsize i = 0; i < a->count; i++) {
                if (!a->elements[i].view.release(env, state, writeBack && ok, mode)) {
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
