#include "pointer_data.h"

#include "cache.h"
#include "log.h"

#include <algorithm>
#include <cstdio>

namespace rararu {

namespace {

const char* const kOutOfMemoryError = "java/lang/OutOfMemoryError";

void refuse(JNIEnv* env, const Demand& demand, const char* cause)
{
    char message[256];
    std::snprintf(message, sizeof message, "Parameter '%s' %s for %s", demand.parameter, cause, demand.function);
    raiseJavaException(env, "java/lang/IllegalArgumentException", message);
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

class NativePointerData final : public PointerData {
public:
    bool attach(JNIEnv* env, jobject object, PointerReadings& seen) override
    {
        nativePointer_ = seen.nativePointer;
        byteOffset_ = env->GetLongField(object, Pointer_byteOffset);
        return true;
    }
    bool detach(JNIEnv*, jint) override
    {
        logMessage(6, "Releasing NativePointerData\n");
        return true;
    }
    std::uint64_t address(JNIEnv*) override
    {
        return addOffset(static_cast<std::uint64_t>(nativePointer_), byteOffset_);
    }
    void unpinArray(JNIEnv*, jint) override {}

private:
    jlong nativePointer_ = 0;
    jlong byteOffset_ = 0;
};

class NativePointerObjectPointerData final : public PointerData {
public:
    // For an object that is not a pelora/Pointer the factory has read
    // nothing; for null and for an empty pelora/Pointer the address is 0.
    bool attach(JNIEnv* env, jobject object, PointerReadings& seen) override
    {
        nativePointer_ = seen.nativePointer;
        if (object != nullptr && readField_) {
            nativePointer_ = env->GetLongField(object, NativePointerObject_nativePointer);
        }
        return true;
    }
    bool detach(JNIEnv*, jint) override
    {
        logMessage(6, "Releasing NativePointerObjectPointerData\n");
        return true;
    }
    std::uint64_t address(JNIEnv*) override { return static_cast<std::uint64_t>(nativePointer_); }
    void unpinArray(JNIEnv*, jint) override {}

    void readFieldOnAttach() { readField_ = true; }

private:
    jlong nativePointer_ = 0;
    bool readField_ = false;
};

class DirectBufferPointerData final : public PointerData {
public:
    bool attach(JNIEnv* env, jobject object, PointerReadings& seen) override
    {
        bufferAddress_ = seen.directAddress;
        if (bufferAddress_ == nullptr) {
            raiseJavaException(env, "java/lang/IllegalArgumentException", "Failed to obtain direct buffer address");
            return false;
        }
        byteOffset_ = env->GetLongField(object, Pointer_byteOffset);
        const Demand& demand = *seen.demand;
        if ((byteOffset_ != 0 || demand.bytes != 0)
            && !checkBufferBounds(env, demand, byteOffset_, env->GetDirectBufferCapacity(seen.buffer), seen.buffer)) {
            return false;
        }
        // The buffer's memory lives as long as the buffer: the view keeps it
        // reachable until it is released. At the top the factory's local
        // reference lasts that long; inside a pointer array the element's
        // local frame ends first.
        if (seen.depth == 0) {
            buffer_ = seen.buffer;
            seen.bufferKept = true;
        } else {
            buffer_ = env->NewGlobalRef(seen.buffer);
            if (buffer_ == nullptr) {
                reportRefused(env, "Out of memory while creating buffer reference");
                return false;
            }
            global_ = true;
        }
        return true;
    }
    bool detach(JNIEnv* env, jint) override
    {
        logMessage(6, "Releasing DirectBufferPointerData\n");
        if (global_) {
            env->DeleteGlobalRef(buffer_);
        } else {
            env->DeleteLocalRef(buffer_);
        }
        buffer_ = nullptr;
        return true;
    }
    std::uint64_t address(JNIEnv*) override
    {
        return addOffset(reinterpret_cast<std::uintptr_t>(bufferAddress_), byteOffset_);
    }
    void unpinArray(JNIEnv*, jint) override {}

private:
    void* bufferAddress_ = nullptr;
    jobject buffer_ = nullptr;
    jlong byteOffset_ = 0;
    bool global_ = false;
};

class ArrayBufferPointerData final : public PointerData {
public:
    bool attach(JNIEnv* env, jobject object, PointerReadings& seen) override
    {
        jobject array = env->CallObjectMethod(seen.buffer, Buffer_array);
        if (env->ExceptionCheck()) {
            return false;
        }
        arrayRef_ = static_cast<jarray>(env->NewGlobalRef(array));
        env->DeleteLocalRef(array);
        if (arrayRef_ == nullptr) {
            reportRefused(env, "Out of memory while creating array reference");
            return false;
        }
        byteOffset_ = env->GetLongField(object, Pointer_byteOffset);
        const Demand& demand = *seen.demand;
        if ((byteOffset_ != 0 || demand.bytes != 0)
            && !checkBufferBounds(env, demand, byteOffset_, env->GetArrayLength(arrayRef_), seen.buffer)) {
            env->DeleteGlobalRef(arrayRef_);
            arrayRef_ = nullptr;
            return false;
        }
        return true;
    }
    bool detach(JNIEnv* env, jint mode) override
    {
        logMessage(6, "Releasing ArrayBufferPointerData\n");
        unpinArray(env, mode);
        env->DeleteGlobalRef(arrayRef_);
        arrayRef_ = nullptr;
        return true;
    }
    std::uint64_t address(JNIEnv*) override
    {
        return addOffset(reinterpret_cast<std::uintptr_t>(pinnedAddress_), byteOffset_);
    }
    // The release passes the mode on whether or not the hold was a copy:
    // for the array itself the mode changes nothing, and a VM that hands out
    // a copy without saying so (HotSpot under -Xcheck:jni) still gets what
    // NPP wrote copied back.
    void unpinArray(JNIEnv* env, jint mode) override
    {
        if (pinnedAddress_ != nullptr) {
            env->ReleasePrimitiveArrayCritical(arrayRef_, pinnedAddress_, mode);
            pinnedAddress_ = nullptr;
        }
    }
    bool pinArray(JNIEnv* env) override
    {
        if (pinnedAddress_ == nullptr) {
            pinnedAddress_ = env->GetPrimitiveArrayCritical(arrayRef_, nullptr);
        }
        return pinnedAddress_ != nullptr;
    }
    bool holdsArrays() const override { return true; }
    bool addressIsCallLocal() const override { return true; }

private:
    jarray arrayRef_ = nullptr;
    void* pinnedAddress_ = nullptr;
    jlong byteOffset_ = 0;
};

class PointersArrayPointerData final : public PointerData {
public:
    bool attach(JNIEnv* env, jobject object, PointerReadings& seen) override;
    bool detach(JNIEnv* env, jint mode) override;
    std::uint64_t address(JNIEnv*) override
    {
        return addOffset(reinterpret_cast<std::uintptr_t>(elementAddresses_), byteOffset_);
    }
    void unpinArray(JNIEnv* env, jint mode) override
    {
        if (!holdsArrays_) {
            return;
        }
        for (jsize i = 0; i < elementCount_; i++) {
            if (elementViews_[i]) {
                elementViews_[i]->unpinArray(env, mode);
            }
        }
    }
    bool pinArray(JNIEnv* env) override
    {
        if (!holdsArrays_) {
            return true;
        }
        for (jsize i = 0; i < elementCount_; i++) {
            ViewSlot& v = elementViews_[i];
            if (v && v->holdsArrays()) {
                if (!v->pinArray(env)) {
                    return false;
                }
                elementAddresses_[i] = givenAddresses()[i] = v->address(env);
            }
        }
        return true;
    }
    bool holdsArrays() const override { return holdsArrays_; }
    bool addressIsCallLocal() const override { return true; }

private:
    // The second half of the address block keeps what each entry held when
    // NPP was called, so the release can tell which entries NPP replaced.
    std::uint64_t* givenAddresses() { return elementAddresses_ + elementCount_; }
    void releaseAll(JNIEnv* env, jsize made, jint mode);
    bool writeBack(JNIEnv* env);

    jobject pointerRef_ = nullptr;
    ViewSlot* elementViews_ = nullptr;
    std::uint64_t* elementAddresses_ = nullptr;
    jlong byteOffset_ = 0;
    jsize elementCount_ = 0;
    bool holdsArrays_ = false;
    std::uint64_t empty_[1] = {0};  // the native array of an empty pointer array
};

void PointersArrayPointerData::releaseAll(JNIEnv* env, jsize made, jint mode)
{
    for (jsize i = 0; i < made; i++) {
        disposePointerData(env, elementViews_[i], mode);
    }
    delete[] elementViews_;
    elementViews_ = nullptr;
    if (elementAddresses_ != empty_) {
        delete[] elementAddresses_;
    }
    elementAddresses_ = nullptr;
    env->DeleteGlobalRef(pointerRef_);
    pointerRef_ = nullptr;
}

bool PointersArrayPointerData::attach(JNIEnv* env, jobject object, PointerReadings& seen)
{
    if (seen.depth >= maxPointerArrayDepth) {
        raiseJavaException(env, "java/lang/IllegalArgumentException",
            "Pointer arrays nested too deeply (an array that contains itself?)");
        return false;
    }
    pointerRef_ = env->NewGlobalRef(object);
    if (pointerRef_ == nullptr) {
        reportRefused(env, "Out of memory while creating global reference for pointer data");
        return false;
    }
    jobjectArray pointers = static_cast<jobjectArray>(seen.pointers);
    elementCount_ = env->GetArrayLength(pointers);
    if (elementCount_ == 0) {
        elementAddresses_ = empty_;
    } else {
        elementAddresses_ = new (std::nothrow) std::uint64_t[2 * static_cast<std::size_t>(elementCount_)]();
        if (elementAddresses_ == nullptr) {
            raiseJavaException(env, kOutOfMemoryError, "Out of memory while initializing pointer array");
            releaseAll(env, 0, JNI_ABORT);
            return false;
        }
        elementViews_ = new (std::nothrow) ViewSlot[elementCount_];
        if (elementViews_ == nullptr) {
            raiseJavaException(env, kOutOfMemoryError, "Out of memory while initializing pointer data array");
            releaseAll(env, 0, JNI_ABORT);
            return false;
        }
    }
    // Each level of nesting works in a local frame of its own, so that deep
    // nesting never holds more local references than a frame guarantees.
    if (env->PushLocalFrame(4) < 0) {
        releaseAll(env, 0, JNI_ABORT);
        return false;
    }
    for (jsize i = 0; i < elementCount_; i++) {
        jobject element = env->GetObjectArrayElement(pointers, i);
        if (env->ExceptionCheck()) {
            env->PopLocalFrame(nullptr);
            releaseAll(env, i, JNI_ABORT);
            return false;
        }
        if (element == nullptr) {
            continue;
        }
        bool made = createPointerData(env, element, elementViews_[i], seen.demand->forElements(), seen.depth + 1);
        env->DeleteLocalRef(element);
        if (!made) {
            env->PopLocalFrame(nullptr);
            releaseAll(env, i, JNI_ABORT);
            return false;
        }
        if (elementViews_[i]->holdsArrays()) {
            holdsArrays_ = true;  // the address is known once pinArray held it
        } else {
            elementAddresses_[i] = givenAddresses()[i] = elementViews_[i]->address(env);
        }
    }
    env->PopLocalFrame(nullptr);
    byteOffset_ = env->GetLongField(object, Pointer_byteOffset);
    if (!checkBounds(env, *seen.demand, byteOffset_, sizeof(std::uint64_t) * static_cast<std::uint64_t>(elementCount_), true)) {
        releaseAll(env, elementCount_, JNI_ABORT);
        return false;
    }
    return true;
}

bool PointersArrayPointerData::writeBack(JNIEnv* env)
{
    jobjectArray pointers = static_cast<jobjectArray>(env->GetObjectField(pointerRef_, Pointer_pointers));
    jsize count = pointers == nullptr ? 0 : std::min(elementCount_, env->GetArrayLength(pointers));
    bool ok = true;
    for (jsize i = 0; i < count && ok; i++) {
        jobject element = env->GetObjectArrayElement(pointers, i);
        if (env->ExceptionCheck()) {
            ok = false;
            break;
        }
        std::uint64_t entry = elementAddresses_[i];
        if (element == nullptr) {
            if (entry != 0) {
                raiseJavaException(env, "java/lang/NullPointerException", "Pointer pointing to NULL value");
                ok = false;
            }
            continue;
        }
        // An address of a held array or of a nested view's native array dies
        // with this call: it reaches Java only when NPP put another one there.
        const ViewSlot& v = elementViews_[i];
        bool callLocal = v && v->addressIsCallLocal();
        if (!callLocal || entry != givenAddresses()[i]) {
            env->SetLongField(element, NativePointerObject_nativePointer, static_cast<jlong>(entry));
            if (env->IsInstanceOf(element, Pointer_class)) {
                env->SetLongField(element, Pointer_byteOffset, 0);
            }
        }
        env->DeleteLocalRef(element);
    }
    env->DeleteLocalRef(pointers);
    return ok;
}

bool PointersArrayPointerData::detach(JNIEnv* env, jint mode)
{
    logMessage(6, "Releasing PointersArrayPointerData\n");
    bool ok = env->ExceptionCheck() ? true : writeBack(env);
    for (jsize i = 0; i < elementCount_; i++) {
        if (!disposePointerData(env, elementViews_[i], mode)) {
            ok = false;
        }
    }
    releaseAll(env, 0, mode);
    return ok;
}

// Picks the view for an object whose nativePointer is 0 and that holds a
// buffer; the direct address is asked for first, which answers for every
// direct buffer without calling into Java.
bool attachBufferView(JNIEnv* env, jobject object, ViewSlot& slot, PointerReadings& seen)
{
    seen.directAddress = env->GetDirectBufferAddress(seen.buffer);
    bool direct = seen.directAddress != nullptr;
    if (!direct) {
        direct = env->CallBooleanMethod(seen.buffer, Buffer_isDirect);
        if (env->ExceptionCheck()) {
            return false;
        }
    }
    if (direct) {
        logMessage(6, "Initializing DirectBufferPointerData\n");
        return slot.emplace<DirectBufferPointerData>()->attach(env, object, seen);
    }
    jboolean hasArray = env->CallBooleanMethod(seen.buffer, Buffer_hasArray);
    if (env->ExceptionCheck()) {
        return false;
    }
    if (!hasArray) {
        logMessage(1, "Buffer is neither direct nor has an array\n");
        raiseJavaException(env, "java/lang/IllegalArgumentException", "Buffer is neither direct nor has an array");
        return false;
    }
    logMessage(6, "Initializing ArrayBufferPointerData\n");
    return slot.emplace<ArrayBufferPointerData>()->attach(env, object, seen);
}

// A pelora/Pointer whose nativePointer is 0: an array of pointers wins over
// a buffer; with neither, the address is 0.
bool chooseWithoutAddress(JNIEnv* env, jobject object, ViewSlot& slot, PointerReadings& seen)
{
    seen.pointers = env->GetObjectField(object, Pointer_pointers);
    if (seen.pointers != nullptr) {
        logMessage(6, "Initializing PointersArrayPointerData\n");
        bool ok = slot.emplace<PointersArrayPointerData>()->attach(env, object, seen);
        env->DeleteLocalRef(seen.pointers);
        return ok;
    }
    seen.buffer = env->GetObjectField(object, Pointer_buffer);
    if (seen.buffer == nullptr) {
        logMessage(6, "Initializing NativePointerObjectPointerData\n");
        return slot.emplace<NativePointerObjectPointerData>()->attach(env, object, seen);
    }
    bool ok = attachBufferView(env, object, slot, seen);
    if (!seen.bufferKept) {
        env->DeleteLocalRef(seen.buffer);
    }
    return ok;
}

bool choose(JNIEnv* env, jobject object, ViewSlot& slot, PointerReadings& seen)
{
    if (object == nullptr) {
        logMessage(6, "Initializing NativePointerObjectPointerData\n");
        return slot.emplace<NativePointerObjectPointerData>()->attach(env, object, seen);
    }
    if (!env->IsInstanceOf(object, Pointer_class)) {
        logMessage(6, "Initializing NativePointerObjectPointerData\n");
        auto* v = slot.emplace<NativePointerObjectPointerData>();
        v->readFieldOnAttach();
        return v->attach(env, object, seen);
    }
    seen.nativePointer = env->GetLongField(object, NativePointerObject_nativePointer);
    if (seen.nativePointer != 0) {
        logMessage(6, "Initializing NativePointerData\n");
        return slot.emplace<NativePointerData>()->attach(env, object, seen);
    }
    return chooseWithoutAddress(env, object, slot, seen);
}

} // namespace

bool createPointerData(JNIEnv* env, jobject object, ViewSlot& slot, const Demand& demand, int depth)
{
    logMessage(6, "Initializing pointer data for Java NativePointerObject %p\n", static_cast<void*>(object));
    PointerReadings seen;
    seen.depth = depth;
    seen.demand = &demand;
    if (!choose(env, object, slot, seen)) {
        // A view whose attach failed has already given up what it acquired.
        slot.destroy();
        return false;
    }
    return true;
}

bool createPointerDataWithoutAddress(JNIEnv* env, jobject object, ViewSlot& slot, const Demand& demand)
{
    PointerReadings seen;
    seen.demand = &demand;
    if (!chooseWithoutAddress(env, object, slot, seen)) {
        slot.destroy();
        return false;
    }
    return true;
}

bool disposePointerData(JNIEnv* env, ViewSlot& slot, jint mode)
{
    if (!slot) {
        return true;
    }
    bool ok = slot->detach(env, mode);
    slot.destroy();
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
