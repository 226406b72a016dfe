#include "pointer_view.h"

#include "cache.h"
#include "log.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace rararu {

namespace {

const char* const kOutOfMemoryError = RARARU_OUT_OF_MEMORY_ERROR;
const char* const kIllegalArgument = RARARU_ILLEGAL_ARGUMENT_EXCEPTION;

// The arguments of the buffer methods called, which take none.
const jvalue noArguments[1] = {};

// An array of pointers of at most this many entries keeps its elements' local
// references in the native method's frame, making room for them with
// EnsureLocalCapacity where the call has too little left; a larger one, and
// one nested in another that could not keep them, works in a local frame.
constexpr jsize maxKeptElements = 1024;

void refuse(JNIEnv* env, const Demand& demand, const char* cause)
{
    char message[256];
    std::snprintf(message, sizeof message, RARARU_REFUSED_PARAMETER("%s", "%s", "%s"), demand.parameter, cause,
        demand.function);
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

struct ViewMaker {
    // Keeps a reference the view needs for the call: the local one where
    // the native method's frame has room, else a global one (the local is
    // dropped, also when the global one is refused).
    static bool keep(JNIEnv* env, PointerView& v, jobject local, CallState& state, bool methodFrame,
        const char* refusal)
    {
        if (methodFrame && state.keepLocals(1)) {
            v.ref_ = local;
            v.global_ = false;
            return true;
        }
        v.ref_ = env->NewGlobalRef(local);
        env->DeleteLocalRef(local);
        if (v.ref_ == nullptr) {
            reportRefused(env, refusal);
            return false;
        }
        v.global_ = true;
        return true;
    }

    static void dropReference(JNIEnv* env, PointerView& v)
    {
        if (v.global_) {
            env->DeleteGlobalRef(v.ref_);
        }
        v.ref_ = nullptr;
        v.global_ = false;
    }

    // A direct buffer, its address known: its memory lives as long as the
    // buffer, which the view's reference keeps reachable for the call.
    static bool direct(JNIEnv* env, PointerView& v, jobject object, jobject buffer, void* memory, CallState& state,
        const Demand& demand, bool methodFrame)
    {
        logMessage(6, RARARU_LOG_DIRECT_BUFFER);
        jlong offset = env->GetLongField(object, Pointer_byteOffset);
        if ((offset != 0 || demand.bytes != 0)
            && !checkBufferBounds(env, demand, offset, env->GetDirectBufferCapacity(buffer), buffer)) {
            env->DeleteLocalRef(buffer);
            return false;
        }
        if (!keep(env, v, buffer, state, methodFrame, RARARU_NO_BUFFER_REFERENCE)) {
            return false;
        }
        v.form_ = PointerView::Form::Direct;
        v.address_ = addOffset(reinterpret_cast<std::uintptr_t>(memory), offset);
        return true;
    }

    // A buffer without a direct address: hasArray() answers for the
    // others, and isDirect() is asked only of a buffer that has no array.
    // An array-backed buffer's array is held from the hold phase until the
    // view is released.
    static bool other(JNIEnv* env, PointerView& v, jobject object, jobject buffer, CallState& state,
        const Demand& demand, bool methodFrame)
    {
        jboolean hasArray = env->CallBooleanMethodA(buffer, Buffer_hasArray, noArguments);
        if (env->ExceptionCheck()) {
            env->DeleteLocalRef(buffer);
            return false;
        }
        if (!hasArray) {
            jboolean direct = env->CallBooleanMethodA(buffer, Buffer_isDirect, noArguments);
            env->DeleteLocalRef(buffer);
            if (env->ExceptionCheck()) {
                return false;
            }
            if (direct) {
                logMessage(6, RARARU_LOG_DIRECT_BUFFER);
                raiseJavaException(env, kIllegalArgument, RARARU_NO_DIRECT_ADDRESS);
                return false;
            }
            logMessage(1, RARARU_LOG_NEITHER_DIRECT_NOR_ARRAY);
            raiseJavaException(env, kIllegalArgument, RARARU_NEITHER_DIRECT_NOR_ARRAY);
            return false;
        }
        logMessage(6, RARARU_LOG_ARRAY_BUFFER);
        jobject array = env->CallObjectMethodA(buffer, Buffer_array, noArguments);
        if (env->ExceptionCheck()) {
            env->DeleteLocalRef(buffer);
            return false;
        }
        if (array == nullptr) {
            env->DeleteLocalRef(buffer);
            reportRefused(env, RARARU_NO_ARRAY_REFERENCE);
            return false;
        }
        if (!keep(env, v, array, state, methodFrame, RARARU_NO_ARRAY_REFERENCE)) {
            env->DeleteLocalRef(buffer);
            return false;
        }
        jlong offset = env->GetLongField(object, Pointer_byteOffset);
        if ((offset != 0 || demand.bytes != 0)
            && !checkBufferBounds(env, demand, offset, env->GetArrayLength(static_cast<jarray>(v.ref_)), buffer)) {
            dropReference(env, v);
            env->DeleteLocalRef(buffer);
            return false;
        }
        // the buffer keeps the array reachable: its reference stays in the
        // native method's frame where there is room
        if (!(methodFrame && state.keepLocals(1))) {
            env->DeleteLocalRef(buffer);
        }
        v.form_ = PointerView::Form::Array;
        v.holds_ = true;
        v.held_ = nullptr;
        v.address_ = static_cast<std::uint64_t>(offset);  // until held
        state.holds = true;
        return true;
    }

    // Whether the elements' references stay in the native method's frame:
    // where it has room for them and for what the release reads again, or
    // can be given room. Else (also where the VM refuses the room) they are
    // made in a local frame of their own, which needs none.
    static bool keepElements(JNIEnv* env, CallState& state, jsize count, int depth)
    {
        if (state.keepLocals(count + 1)) {
            return true;
        }
        if (depth != 0 || count > maxKeptElements) {
            return false;
        }
        // room for the elements, what their views keep and what the release
        // reads again; the capacity asked for counts every reference the
        // frame holds
        int room = 3 * count + 2;
        if (env->EnsureLocalCapacity(state.keptLocals + room + passingLocalReferences) < 0) {
            // a refusal may leave an OutOfMemoryError pending, and nothing
            // else is: the call goes on without the room
            if (env->ExceptionCheck()) {
                env->ExceptionClear();
            }
            return false;
        }
        state.localCapacity = state.keptLocals + room;
        state.keptLocals += count + 1;
        return true;
    }

    static bool pointers(JNIEnv* env, PointerView& v, jobject object, jobject pointers, CallState& state,
        const Demand& demand, int depth, bool methodFrame)
    {
        logMessage(6, RARARU_LOG_POINTER_ARRAY);
        if (depth >= maxPointerArrayDepth) {
            raiseJavaException(env, kIllegalArgument, RARARU_NESTED_TOO_DEEPLY);
            return false;
        }
        auto elements = static_cast<jobjectArray>(pointers);
        jsize count = env->GetArrayLength(elements);
        bool kept = methodFrame && keepElements(env, state, count, depth);
        // The pointer object itself, whose pointers the release reads again:
        // an argument, or an element kept in the native method's frame, as it
        // is; an element in a local frame by a global reference (its local
        // one is its array's to drop).
        v.global_ = false;
        v.ref_ = object;
        if (!methodFrame) {
            v.ref_ = env->NewGlobalRef(object);
            if (v.ref_ == nullptr) {
                reportRefused(env, RARARU_NO_GLOBAL_REFERENCE);
                return false;
            }
            v.global_ = true;
        }
        PointerArray* a = PointerArray::create(state, count);
        if (a == nullptr) {
            raiseJavaException(env, kOutOfMemoryError, RARARU_NO_POINTER_ARRAY);
            dropReference(env, v);
            return false;
        }
        // Each level of nesting that cannot keep its references works in a
        // local frame of its own, so that deep nesting never holds more local
        // references than a frame guarantees.
        if (!kept && env->PushLocalFrame(passingLocalReferences) < 0) {
            dropReference(env, v);
            return false;
        }
        Demand elementDemand = demand.forElements();
        jsize made = 0;
        bool ok = true;
        for (; made < count; made++) {
            PointerView& e = *new (&a->views[made]) PointerView;
            jobject element = env->GetObjectArrayElement(elements, made);
            if (element == nullptr) {
                // null with an exception pending: the element could not be read
                if (env->ExceptionCheck()) {
                    ok = false;
                    break;
                }
                e.clear();
                a->entries[made] = 0;
                continue;
            }
            if (!e.make(env, element, state, elementDemand, depth + 1, kept)) {
                ok = false;
                break;
            }
            // an element whose view keeps it has kept the reference itself
            if (!kept && e.ref_ != element) {
                env->DeleteLocalRef(element);
            }
            a->callLocal = a->callLocal || e.addressIsCallLocal();
            if (e.holds()) {
                a->holds = true;  // the address is known once held
                a->entries[made] = 0;
            } else {
                a->entries[made] = e.address_;
            }
        }
        if (!kept) {
            env->PopLocalFrame(nullptr);
        }
        jlong offset = 0;
        if (ok) {
            offset = env->GetLongField(object, Pointer_byteOffset);
            ok = (offset == 0 && demand.bytes == 0)
                || checkBounds(env, demand, offset, sizeof(std::uint64_t) * static_cast<std::uint64_t>(count), true);
        }
        if (!ok) {
            // the failed element's view holds nothing; those before it are released
            for (jsize i = 0; i < made; i++) {
                a->views[i].release(env, state, false);
            }
            dropReference(env, v);
            return false;
        }
        v.form_ = PointerView::Form::PointerArray;
        v.holds_ = a->holds;
        v.array_ = a;
        v.address_ = addOffset(reinterpret_cast<std::uintptr_t>(a->entries), offset);
        return true;
    }

    // The write-back of v, then of its nested arrays in index order, each
    // only while nothing has failed.
    static bool writeBackAll(JNIEnv* env, PointerView& v, CallState& state)
    {
        if (!writeBack(env, v, state)) {
            return false;
        }
        PointerArray* a = v.array_;
        for (jsize i = 0; i < a->count; i++) {
            if (a->views[i].form_ == PointerView::Form::PointerArray && !writeBackAll(env, a->views[i], state)) {
                return false;
            }
        }
        return true;
    }

    // After NPP: the address in each entry of the native array reaches the
    // element found there now (the pointers field and each element read
    // again), a pelora/Pointer's byteOffset set to 0. Every element is read
    // and a null one whose entry holds an address refused, whatever view the
    // call made for that index. An address of the call's own memory dies with
    // this call: an entry holding one, the element's own or any other
    // (isCallLocal: of any parameter), writes nothing. Only an entry that is
    // not its element's own address is looked for among the others.
    static bool writeBack(JNIEnv* env, PointerView& v, CallState& state)
    {
        PointerArray* a = v.array_;
        auto elements = static_cast<jobjectArray>(env->GetObjectField(v.ref_, Pointer_pointers));
        if (elements == nullptr) {
            return true;
        }
        jsize m = env->GetArrayLength(elements);
        if (m > a->count) {
            m = a->count;
        }
        bool keepAll = state.keepLocals(m + 1);
        bool ok = true;
        for (jsize i = 0; i < m; i++) {
            std::uint64_t entry = a->entries[i];
            const PointerView& e = a->views[i];
            jobject element = env->GetObjectArrayElement(elements, i);
            if (element == nullptr) {
                // null with an exception pending: the element could not be read
                if (env->ExceptionCheck()) {
                    ok = false;
                    break;
                }
                if (entry != 0) {
                    raiseJavaException(env, RARARU_NULL_POINTER_EXCEPTION, RARARU_POINTER_TO_NULL);
                    ok = false;
                    break;
                }
                continue;
            }
            bool own = e.form_ != PointerView::Form::None && entry == e.address_;
            if (own ? !e.addressIsCallLocal() : !isCallLocal(state, entry)) {
                env->SetLongField(element, NativePointerObject_nativePointer, static_cast<jlong>(entry));
                if (env->IsInstanceOf(element, Pointer_class)) {
                    env->SetLongField(element, Pointer_byteOffset, 0);
                }
            }
            if (!keepAll) {
                env->DeleteLocalRef(element);
            }
        }
        if (!keepAll) {
            env->DeleteLocalRef(elements);
        }
        return ok;
    }
};

PointerArray* PointerArray::create(CallState& state, jsize count)
{
    std::size_t m = count > 0 ? static_cast<std::size_t>(count) : 1;
    std::size_t head = (sizeof(PointerArray) + 15) & ~std::size_t{15};
    std::size_t bytes = head + (sizeof(std::uint64_t) + sizeof(PointerView)) * m;
    void* block = state.tryTakeArena(bytes);
    auto* a = static_cast<PointerArray*>(block);
    if (block == nullptr) {
        block = ::operator new(bytes, std::nothrow);
        if (block == nullptr) {
            return nullptr;
        }
        a = static_cast<PointerArray*>(block);
        a->nextOnHeap = state.heapArrays;
        state.heapArrays = a;
    }
    a->entries = reinterpret_cast<std::uint64_t*>(static_cast<unsigned char*>(block) + head);
    a->views = reinterpret_cast<PointerView*>(a->entries + m);  // each made as its element is read
    a->entries[0] = 0;
    a->count = count > 0 ? count : 0;
    a->holds = false;
    a->callLocal = false;
    return a;
}

void CallState::endViews()
{
    while (heapArrays != nullptr) {
        PointerArray* a = heapArrays;
        heapArrays = a->nextOnHeap;
        ::operator delete(a);
    }
}

bool PointerView::isCallLocalIn(std::uint64_t address) const
{
    if (!addressIsCallLocal()) {
        return false;
    }
    if (address_ == address) {
        return true;
    }
    if (form_ != Form::PointerArray || !array_->callLocal) {
        return false;
    }
    const PointerArray* a = array_;
    for (jsize i = 0; i < a->count; i++) {
        if (a->views[i].isCallLocalIn(address)) {
            return true;
        }
    }
    return false;
}

// The choice of view, in its order: not a pelora/Pointer, a native
// address, an array of pointers, no buffer, then the buffer.
bool PointerView::make(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
    bool methodFrame)
{
    logMessage(6, RARARU_LOG_POINTER, static_cast<void*>(object));
    form_ = Form::None;
    global_ = false;
    holds_ = false;
    ref_ = nullptr;
    if (!env->IsInstanceOf(object, Pointer_class)) {
        logMessage(6, RARARU_LOG_OBJECT_POINTER);
        form_ = Form::ObjectAddress;
        address_ = static_cast<std::uint64_t>(env->GetLongField(object, NativePointerObject_nativePointer));
        return true;
    }
    jlong nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
    if (nativePointer != 0) {
        logMessage(6, RARARU_LOG_NATIVE_POINTER);
        form_ = Form::Address;
        address_ = addOffset(static_cast<std::uint64_t>(nativePointer), env->GetLongField(object, Pointer_byteOffset));
        return true;
    }
    return makeWithoutAddress(env, object, state, demand, depth, methodFrame);
}

bool PointerView::makeWithoutAddress(JNIEnv* env, jobject object, CallState& state, const Demand& demand, int depth,
    bool methodFrame)
{
    form_ = Form::None;
    global_ = false;
    holds_ = false;
    ref_ = nullptr;
    jobject pointers = env->GetObjectField(object, Pointer_pointers);
    if (pointers != nullptr) {
        bool made = ViewMaker::pointers(env, *this, object, pointers, state, demand, depth, methodFrame);
        if (!(methodFrame && state.keepLocals(1))) {
            env->DeleteLocalRef(pointers);
        }
        return made;
    }
    jobject buffer = env->GetObjectField(object, Pointer_buffer);
    if (buffer == nullptr) {
        logMessage(6, RARARU_LOG_OBJECT_POINTER);
        form_ = Form::ObjectAddress;
        address_ = 0;
        return true;
    }
    // the direct address is asked for first, which answers for every direct
    // buffer without calling into Java
    void* memory = env->GetDirectBufferAddress(buffer);
    return memory != nullptr ? ViewMaker::direct(env, *this, object, buffer, memory, state, demand, methodFrame)
                             : ViewMaker::other(env, *this, object, buffer, state, demand, methodFrame);
}

bool PointerView::hold(JNIEnv* env)
{
    if (form_ == Form::Array) {
        held_ = env->GetPrimitiveArrayCritical(static_cast<jarray>(ref_), nullptr);
        if (held_ == nullptr) {
            return false;
        }
        address_ += reinterpret_cast<std::uintptr_t>(held_);
        return true;
    }
    PointerArray* a = array_;
    for (jsize i = 0; i < a->count; i++) {
        PointerView& e = a->views[i];
        if (e.holds()) {
            if (!e.hold(env)) {
                return false;
            }
            a->entries[i] = e.address_;
        }
    }
    return true;
}

// The release passes mode 0 whether or not the hold was a copy: for the
// array itself the mode changes nothing, and a VM that hands out a copy
// without saying so (HotSpot under -Xcheck:jni) still gets what NPP wrote
// copied back.
void PointerView::unhold(JNIEnv* env)
{
    if (form_ == Form::Array) {
        if (held_ != nullptr) {
            env->ReleasePrimitiveArrayCritical(static_cast<jarray>(ref_), held_, 0);
            held_ = nullptr;
        }
        return;
    }
    if (form_ == Form::PointerArray) {
        PointerArray* a = array_;
        for (jsize i = 0; i < a->count; i++) {
            if (a->views[i].holds()) {
                a->views[i].unhold(env);
            }
        }
    }
}

bool PointerView::release(JNIEnv* env, CallState& state, bool writeBack)
{
    bool ok = true;
    switch (form_) {
    case Form::None:
        break;
    case Form::Address:
    case Form::ObjectAddress:
        releaseIfAddress();
        break;
    case Form::Direct:
        logMessage(6, RARARU_LOG_RELEASE_DIRECT_BUFFER);
        ViewMaker::dropReference(env, *this);
        break;
    case Form::Array:
        logMessage(6, RARARU_LOG_RELEASE_ARRAY_BUFFER);
        unhold(env);
        ViewMaker::dropReference(env, *this);
        break;
    case Form::PointerArray: {
        logMessage(6, RARARU_LOG_RELEASE_POINTER_ARRAY);
        // the write-backs of the arrays from here down, then the releases
        if (writeBack) {
            ok = ViewMaker::writeBackAll(env, *this, state);
        }
        // the elements' views in index order
        PointerArray* a = array_;
        for (jsize i = 0; i < a->count; i++) {
            a->views[i].release(env, state, false);
        }
        ViewMaker::dropReference(env, *this);
        break;
    }
    }
    return ok;
}

bool checkBounds(JNIEnv* env, const Demand& demand, jlong offset, std::uint64_t size, bool entries)
{
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size) {
        refuse(env, demand, RARARU_OFFSET_OUTSIDE);
        return false;
    }
    std::uint64_t at = static_cast<std::uint64_t>(offset);
    if (entries && demand.entrySize != 0 && at % demand.entrySize != 0) {
        refuse(env, demand, RARARU_OFFSET_MISALIGNED);
        return false;
    }
    if (size - at < demand.bytes) {
        refuse(env, demand, RARARU_TOO_SMALL);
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
