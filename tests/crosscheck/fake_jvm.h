// A Java virtual machine for tests, without Java: the classes the library
// binds (and the JDK classes it looks up), their objects, and the JNI
// functions the library calls, answered as a JVM answers them. It builds
// with the Linux compiler and with mingw-w64, so the same test runs against
// the Linux library and, under wine, against the Windows DLL.
//
// What it models:
//   classes     pelora/NativePointerObject, pelora/Pointer, TypedPointer, the
//               value and complex classes, java/lang/Object, Class, String,
//               the exceptions, java/nio/Buffer and its heap and direct
//               buffers, primitive and object array classes; fields and
//               methods with their signatures, looked up through the
//               superclasses as JNI does (constructors only in their class)
//   objects     instances with their fields, primitive arrays of every
//               element type, object arrays (2-D arrays are arrays of
//               arrays), strings, throwables with their message, heap
//               buffers wrapping an array and direct buffers over memory
//   exceptions  one pending exception, raised by Throw/ThrowNew or by a
//               call that fails the way a JVM fails it (an unknown class or
//               member, an index out of bounds, array() of a direct buffer)
//
// No call fails unless a JVM would fail it with the same arguments; to make
// calls fail on purpose, put the fault harness's proxy (tests/harness/
// jni_proxy.h) in front of env(). A JNI function the library has no business
// with ends the process with a line naming it. Uses of JNI that a JVM would
// not survive (a field read with the wrong type, an unknown reference, the
// release of an address no hold handed out) are recorded in misuse().
//
// References are handles: small numbers that are the same on every platform
// and in every run, so that a "%p" of a reference prints the same value on
// Linux and on Windows. Objects made after mark() are dropped by release(),
// which makes the handles of every call's objects start at the same number.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rararu_fake {

class FakeJvm {
public:
    FakeJvm();
    ~FakeJvm();
    FakeJvm(const FakeJvm&) = delete;
    FakeJvm& operator=(const FakeJvm&) = delete;

    JNIEnv* env();
    JavaVM* vm();
    // What GetEnv of vm() answers (JNI_OK: env()), and the JNI version it
    // was last asked for.
    void setGetEnvAnswer(jint answer);
    jint askedVersion() const;

    // --- objects ----------------------------------------------------------
    // The class of that JNI name ("pelora/Pointer", "[F"); null when the VM
    // has no such class.
    jclass findClass(const std::string& name);
    // A new instance with every field 0 or null.
    jobject newObject(const std::string& className);
    // The field of that name, of the object's class or a superclass.
    void setField(jobject object, const std::string& name, jvalue value);
    jvalue getField(jobject object, const std::string& name);

    // A primitive array of the element type ('Z', 'B', 'C', 'S', 'I', 'J',
    // 'F', 'D'), zeroed.
    jarray newArray(char elementType, jsize length);
    // An object array of the element class ("pelora/NativePointerObject",
    // "[D"), its elements null.
    jobjectArray newObjectArray(const std::string& elementClass, jsize length);
    void setElement(jobjectArray array, jsize index, jobject element);

    // A direct java/nio/ByteBuffer over the memory, and a heap buffer of the
    // array's element type wrapping the array (FloatBuffer.wrap and the
    // like); a read-only one (ByteBuffer.wrap(a).asReadOnlyBuffer()) is
    // neither direct nor gives its array.
    jobject newDirectBuffer(void* address, jlong capacity);
    jobject newArrayBuffer(jarray array, bool readOnly = false);

    // Objects made after mark() are dropped by release(mark).
    std::size_t mark() const;
    void release(std::size_t mark);

    // --- looking at objects -----------------------------------------------
    std::string className(jobject object);
    struct FieldValue {
        std::string name;
        std::string signature;
        jvalue value;
    };
    // Every instance field, the superclasses' first, in declaration order.
    std::vector<FieldValue> fields(jobject object);
    bool isArray(jobject object);
    char elementType(jobject array);  // 'L' for an object array
    jsize length(jobject array);
    void* arrayData(jobject array);   // the elements of a primitive array
    jobject element(jobject array, jsize index);
    struct BufferState {
        bool direct = false;
        void* address = nullptr;
        jlong capacity = 0;
        jobject array = nullptr;
    };
    bool bufferState(jobject object, BufferState* state);
    std::string stringText(jobject object);  // a String's text, a throwable's message

    // --- exceptions and bookkeeping ---------------------------------------
    jthrowable pendingException();
    void clearException();
    // Critical and array-elements holds handed out and not released.
    int openHolds() const;
    const std::vector<std::string>& misuse() const;
    void clearMisuse();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace rararu_fake
