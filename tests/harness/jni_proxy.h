// A JNIEnv (and a JavaVM handing it out) whose function table forwards every
// call to a real JNIEnv, for tests and measurements of native code that uses
// JNI.
//
// Two modes:
//
//   counting   each call is counted, in all and per function, and forwarded;
//              nothing else (for measuring how many JNI calls code makes)
//   checking   counting, plus: the JNI rules are checked on every call, the
//              references and holds the code takes are tracked, any one call
//              can be made to fail the way JNI fails it, critical holds can
//              hand out copies like a copying virtual machine, and every call
//              is recorded with what it reads, writes or acts on
//
// What a call acts on is named from the lookups the proxy forwarded (in
// checking mode): the classes FindClass answered and the global references
// made of them, the fields and methods GetFieldID, GetStaticFieldID,
// GetMethodID and GetStaticMethodID answered. These names outlive reset(),
// so code whose JNI_OnLoad ran through vm() has its cached identifiers
// named in every later record. A virtual machine may answer one field ID
// for fields of unrelated classes (HotSpot's is the field's offset): the
// proxy then tells them apart by the class of the object accessed, asking
// the real environment (IsInstanceOf) where JNI allows it.
//
// Rules checked (each broken rule adds a line to violations()):
//   - no JNI call inside a critical region other than further critical holds
//     and their releases;
//   - with an exception pending, only the calls JNI allows then (releases,
//     reference deletions, the exception functions, local frames);
//   - after a Call...Method, an exception check before any other call that
//     is not allowed with an exception pending;
//   - every critical release matches a hold the proxy handed out;
//   - no more live local references in a frame than it guarantees (16 in
//     the native method's own frame, the capacity of a pushed frame, or what
//     EnsureLocalCapacity asked for).
//
// A proxy belongs to the thread of its real JNIEnv and must be used on that
// thread only. Typical use:
//
//   JniProxy proxy(realEnv, realVm);
//   proxy.reset();
//   nativeFunction(proxy.env(), ...);
//   long n = proxy.calls();
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rararu_test {

// Every function of JNI's function table, in table order.
#define RARARU_JNI_FUNCTIONS(X) \
    X(GetVersion) X(DefineClass) X(FindClass) X(FromReflectedMethod) X(FromReflectedField) \
    X(ToReflectedMethod) X(GetSuperclass) X(IsAssignableFrom) X(ToReflectedField) X(Throw) X(ThrowNew) \
    X(ExceptionOccurred) X(ExceptionDescribe) X(ExceptionClear) X(FatalError) X(PushLocalFrame) \
    X(PopLocalFrame) X(NewGlobalRef) X(DeleteGlobalRef) X(DeleteLocalRef) X(IsSameObject) X(NewLocalRef) \
    X(EnsureLocalCapacity) X(AllocObject) X(NewObject) X(NewObjectV) X(NewObjectA) X(GetObjectClass) \
    X(IsInstanceOf) X(GetMethodID) \
    X(CallObjectMethod) X(CallObjectMethodV) X(CallObjectMethodA) \
    X(CallBooleanMethod) X(CallBooleanMethodV) X(CallBooleanMethodA) \
    X(CallByteMethod) X(CallByteMethodV) X(CallByteMethodA) \
    X(CallCharMethod) X(CallCharMethodV) X(CallCharMethodA) \
    X(CallShortMethod) X(CallShortMethodV) X(CallShortMethodA) \
    X(CallIntMethod) X(CallIntMethodV) X(CallIntMethodA) \
    X(CallLongMethod) X(CallLongMethodV) X(CallLongMethodA) \
    X(CallFloatMethod) X(CallFloatMethodV) X(CallFloatMethodA) \
    X(CallDoubleMethod) X(CallDoubleMethodV) X(CallDoubleMethodA) \
    X(CallVoidMethod) X(CallVoidMethodV) X(CallVoidMethodA) \
    X(CallNonvirtualObjectMethod) X(CallNonvirtualObjectMethodV) X(CallNonvirtualObjectMethodA) \
    X(CallNonvirtualBooleanMethod) X(CallNonvirtualBooleanMethodV) X(CallNonvirtualBooleanMethodA) \
    X(CallNonvirtualByteMethod) X(CallNonvirtualByteMethodV) X(CallNonvirtualByteMethodA) \
    X(CallNonvirtualCharMethod) X(CallNonvirtualCharMethodV) X(CallNonvirtualCharMethodA) \
    X(CallNonvirtualShortMethod) X(CallNonvirtualShortMethodV) X(CallNonvirtualShortMethodA) \
    X(CallNonvirtualIntMethod) X(CallNonvirtualIntMethodV) X(CallNonvirtualIntMethodA) \
    X(CallNonvirtualLongMethod) X(CallNonvirtualLongMethodV) X(CallNonvirtualLongMethodA) \
    X(CallNonvirtualFloatMethod) X(CallNonvirtualFloatMethodV) X(CallNonvirtualFloatMethodA) \
    X(CallNonvirtualDoubleMethod) X(CallNonvirtualDoubleMethodV) X(CallNonvirtualDoubleMethodA) \
    X(CallNonvirtualVoidMethod) X(CallNonvirtualVoidMethodV) X(CallNonvirtualVoidMethodA) \
    X(GetFieldID) X(GetObjectField) X(GetBooleanField) X(GetByteField) X(GetCharField) X(GetShortField) \
    X(GetIntField) X(GetLongField) X(GetFloatField) X(GetDoubleField) X(SetObjectField) X(SetBooleanField) \
    X(SetByteField) X(SetCharField) X(SetShortField) X(SetIntField) X(SetLongField) X(SetFloatField) \
    X(SetDoubleField) X(GetStaticMethodID) \
    X(CallStaticObjectMethod) X(CallStaticObjectMethodV) X(CallStaticObjectMethodA) \
    X(CallStaticBooleanMethod) X(CallStaticBooleanMethodV) X(CallStaticBooleanMethodA) \
    X(CallStaticByteMethod) X(CallStaticByteMethodV) X(CallStaticByteMethodA) \
    X(CallStaticCharMethod) X(CallStaticCharMethodV) X(CallStaticCharMethodA) \
    X(CallStaticShortMethod) X(CallStaticShortMethodV) X(CallStaticShortMethodA) \
    X(CallStaticIntMethod) X(CallStaticIntMethodV) X(CallStaticIntMethodA) \
    X(CallStaticLongMethod) X(CallStaticLongMethodV) X(CallStaticLongMethodA) \
    X(CallStaticFloatMethod) X(CallStaticFloatMethodV) X(CallStaticFloatMethodA) \
    X(CallStaticDoubleMethod) X(CallStaticDoubleMethodV) X(CallStaticDoubleMethodA) \
    X(CallStaticVoidMethod) X(CallStaticVoidMethodV) X(CallStaticVoidMethodA) \
    X(GetStaticFieldID) X(GetStaticObjectField) X(GetStaticBooleanField) X(GetStaticByteField) \
    X(GetStaticCharField) X(GetStaticShortField) X(GetStaticIntField) X(GetStaticLongField) \
    X(GetStaticFloatField) X(GetStaticDoubleField) X(SetStaticObjectField) X(SetStaticBooleanField) \
    X(SetStaticByteField) X(SetStaticCharField) X(SetStaticShortField) X(SetStaticIntField) \
    X(SetStaticLongField) X(SetStaticFloatField) X(SetStaticDoubleField) X(NewString) X(GetStringLength) \
    X(GetStringChars) X(ReleaseStringChars) X(NewStringUTF) X(GetStringUTFLength) X(GetStringUTFChars) \
    X(ReleaseStringUTFChars) X(GetArrayLength) X(NewObjectArray) X(GetObjectArrayElement) \
    X(SetObjectArrayElement) X(NewBooleanArray) X(NewByteArray) X(NewCharArray) X(NewShortArray) \
    X(NewIntArray) X(NewLongArray) X(NewFloatArray) X(NewDoubleArray) X(GetBooleanArrayElements) \
    X(GetByteArrayElements) X(GetCharArrayElements) X(GetShortArrayElements) X(GetIntArrayElements) \
    X(GetLongArrayElements) X(GetFloatArrayElements) X(GetDoubleArrayElements) \
    X(ReleaseBooleanArrayElements) X(ReleaseByteArrayElements) X(ReleaseCharArrayElements) \
    X(ReleaseShortArrayElements) X(ReleaseIntArrayElements) X(ReleaseLongArrayElements) \
    X(ReleaseFloatArrayElements) X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion) \
    X(GetByteArrayRegion) X(GetCharArrayRegion) X(GetShortArrayRegion) X(GetIntArrayRegion) \
    X(GetLongArrayRegion) X(GetFloatArrayRegion) X(GetDoubleArrayRegion) X(SetBooleanArrayRegion) \
    X(SetByteArrayRegion) X(SetCharArrayRegion) X(SetShortArrayRegion) X(SetIntArrayRegion) \
    X(SetLongArrayRegion) X(SetFloatArrayRegion) X(SetDoubleArrayRegion) X(RegisterNatives) \
    X(UnregisterNatives) X(MonitorEnter) X(MonitorExit) X(GetJavaVM) X(GetStringRegion) \
    X(GetStringUTFRegion) X(GetPrimitiveArrayCritical) X(ReleasePrimitiveArrayCritical) \
    X(GetStringCritical) X(ReleaseStringCritical) X(NewWeakGlobalRef) X(DeleteWeakGlobalRef) \
    X(ExceptionCheck) X(NewDirectByteBuffer) X(GetDirectBufferAddress) X(GetDirectBufferCapacity) \
    X(GetObjectRefType) X(GetModule)

enum class JniFunction : int {
#define RARARU_JNI_ENUM(name) name,
    RARARU_JNI_FUNCTIONS(RARARU_JNI_ENUM)
#undef RARARU_JNI_ENUM
    Count
};

const char* jniFunctionName(JniFunction f);

// How JNI fails a function: the number of ways (0 when JNI cannot fail it
// for valid arguments), and for each way the class of the exception that is
// pending afterwards (nullptr: none). The failing call answers null, 0,
// false, or -1 for the functions that answer a negative number on failure.
int failureWays(JniFunction f);
const char* failureException(JniFunction f, int way);

class JniProxy {
public:
    enum class Mode { Counting, Checking };

    JniProxy(JNIEnv* real, JavaVM* realVm, Mode mode = Mode::Checking);
    ~JniProxy();
    JniProxy(const JniProxy&) = delete;
    JniProxy& operator=(const JniProxy&) = delete;

    JNIEnv* env();    // the environment to hand to the code under test
    JavaVM* vm();     // its GetEnv answers env() (or the answer set by failGetEnv)
    JNIEnv* real();   // the environment forwarded to

    // Starts a new run: counts, the record, violations, tracked references
    // and holds are cleared and any fault is disarmed.
    void reset();

    // --- counting ---
    long calls() const;
    long calls(JniFunction f) const;

    // --- checking ---
    struct Call {
        JniFunction function;
        std::string name;       // the first string argument (class, member, message), if any
        std::string signature;  // the second string argument, if any
        // What the call reads, writes or acts on: for a field access the
        // field, as its class's simple name and the field's ("NppiSize.width");
        // for a call of a method the method ("Buffer.isDirect"); for FindClass
        // and a call on a class (IsInstanceOf, GetFieldID, AllocObject ...)
        // the class's JNI name ("pelora/Pointer"); "?" for one the proxy saw
        // no lookup of; fields it could not tell apart joined by "|"; empty
        // for a call that takes none of these.
        std::string target;
        jobject object = nullptr;  // the first object argument that is not a class
        jobject answer = nullptr;  // the reference the call answered, if any
        jint index = 0;            // the first int argument (an array index), if any
        // NewGlobalRef: the Java name of the class of the object referred to
        // ("java.nio.DirectByteBuffer", "[F"), where JNI allowed the proxy to ask
        std::string objectClass;
    };
    const std::vector<Call>& record() const;
    const std::vector<std::string>& violations() const;

    // Fails call number n (counted from 1 since reset) in the given way,
    // when that call is one that JNI can fail (failureWays > 0).
    void failCall(long n, int way = 0);
    // Whether the armed failure happened, and the exception it raised (a
    // global reference owned by the proxy; null when the way raises none).
    bool failed() const;
    jthrowable failureThrown() const;

    // GetEnv of vm() answers this (JNI_OK: env()).
    void failGetEnv(jint answer);
    // The JNI version GetEnv of vm() was last asked for since reset (0: not asked).
    jint askedVersion() const;

    // Critical holds hand out copies (isCopy true), copied back on release
    // with mode 0 or JNI_COMMIT and freed on 0 or JNI_ABORT.
    void setCopying(bool copying);

    // What the code took since reset and has not given back.
    int openGlobalRefs() const;
    int openArrayHolds() const;     // critical holds and array-elements holds
    int openLocalRefs() const;      // local references made through env() and not deleted
    int peakLocalRefs() const;      // the most local references live at once
    // How many more local references the innermost frame guarantees now.
    int localRoom() const;
    // Copying mode: whether the address lies in a copy that a critical hold
    // handed out since reset (freed since or not).
    bool handedOut(std::uint64_t address) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace rararu_test
