/*
 * Puts a substitute JNIEnv and JavaVM between native code and the real virtual machine, so that
 * JNI calls can be counted, recorded, checked against JNI's rules and made to fail one at a time.
 * A typical hook finds its JniProxy::Impl from the environment pointer, asks before() whether this
 * call must fail, forwards it to the real function table, then hands the answer to after() and
 * learn(). Impl holds all state of a proxy without a lock, and a real JNIEnv belongs to one
 * thread, so a proxy is for one thread too. A run starts with reset(), then failCall() or
 * failGetEnv() may arm a failure, then the native code is called, and the counts, record and
 * violations are read before the next reset(). In copying mode critical array access gets memory
 * of the proxy's own, so the real environment stays usable during the hold.
 */
#include "jni_proxy.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

namespace rararu_test {

namespace {

// Built from the same macro list that the static_assert below counts, and indexed by JniFunction's
// value. Several functions here decide by the text of these names, so a name must stay exactly
// JNI's own.
const char* const functionNames[] = {
#define RARARU_JNI_NAME(name) #name,
    RARARU_JNI_FUNCTIONS(RARARU_JNI_NAME)
#undef RARARU_JNI_NAME
};

// JNI's table starts with four reserved slots, and each function takes one pointer after them. A
// header whose table has more or fewer functions than the list stops the build here, before
// proxyTable() could leave a slot unfilled.
static_assert(sizeof(JNINativeInterface_) == (4 + static_cast<int>(JniFunction::Count)) * sizeof(void*),
    "the function list must cover JNI's whole function table");

using F = JniFunction;

// Decides by prefix, so the virtual, Nonvirtual and Static calls match, with their V and A forms.
// NewObject runs a Java constructor but does not match; waysOf() lists it with the allocating
// functions.
bool isCallMethod(F f)
{
    return std::strncmp(functionNames[static_cast<int>(f)], "Call", 4) == 0;
}

// The calls JNI allows while an exception is pending.
bool allowedWithException(F f)
{
    switch (f) {
    case F::ExceptionOccurred: case F::ExceptionDescribe: case F::ExceptionClear: case F::ExceptionCheck:
    case F::ReleaseStringChars: case F::ReleaseStringUTFChars: case F::ReleaseStringCritical:
    case F::ReleaseBooleanArrayElements: case F::ReleaseByteArrayElements: case F::ReleaseCharArrayElements:
    case F::ReleaseShortArrayElements: case F::ReleaseIntArrayElements: case F::ReleaseLongArrayElements:
    case F::ReleaseFloatArrayElements: case F::ReleaseDoubleArrayElements:
    case F::ReleasePrimitiveArrayCritical: case F::DeleteLocalRef: case F::DeleteGlobalRef:
    case F::DeleteWeakGlobalRef: case F::MonitorExit: case F::PushLocalFrame: case F::PopLocalFrame:
        return true;
    default:
        return false;
    }
}

// The calls JNI allows inside a critical region.
bool allowedInCritical(F f)
{
    return f == F::GetPrimitiveArrayCritical || f == F::ReleasePrimitiveArrayCritical
        || f == F::GetStringCritical || f == F::ReleaseStringCritical;
}

// How a function can be made to fail. A count of 0 means it is not failed at all. A null exception
// within the count is a way too: the function gives its failure answer and nothing is raised.
struct Ways {
    int count;
    const char* exception[2];
    bool negative;  // answers a negative number on failure
};

const char* const kOutOfMemory = "java/lang/OutOfMemoryError";

// The single source for what can be injected: failureWays(), failureException() and failAnswer()
// all read it. A function moved out of the default case becomes a target for failCall(), so its
// hook must then heed the result of before(); the delete and release hooks ignore it.
Ways waysOf(F f)
{
    if (isCallMethod(f)) {
        return {1, {"java/lang/RuntimeException", nullptr}, false};  // what the called method threw
    }
    switch (f) {
    case F::FindClass: return {1, {"java/lang/NoClassDefFoundError", nullptr}, false};
    case F::DefineClass: return {1, {"java/lang/ClassFormatError", nullptr}, false};
    case F::GetMethodID: case F::GetStaticMethodID: return {1, {"java/lang/NoSuchMethodError", nullptr}, false};
    case F::GetFieldID: case F::GetStaticFieldID: return {1, {"java/lang/NoSuchFieldError", nullptr}, false};
    case F::RegisterNatives: return {1, {"java/lang/NoSuchMethodError", nullptr}, true};
    case F::Throw: case F::ThrowNew: case F::PushLocalFrame: case F::EnsureLocalCapacity: case F::MonitorEnter:
        return {1, {kOutOfMemory, nullptr}, true};
    case F::ToReflectedMethod: case F::ToReflectedField: case F::AllocObject: case F::NewObject:
    case F::NewObjectV: case F::NewObjectA: case F::NewString: case F::NewStringUTF: case F::GetStringChars:
    case F::GetStringUTFChars: case F::NewObjectArray: case F::NewBooleanArray: case F::NewByteArray:
    case F::NewCharArray: case F::NewShortArray: case F::NewIntArray: case F::NewLongArray:
    case F::NewFloatArray: case F::NewDoubleArray: case F::GetBooleanArrayElements:
    case F::GetByteArrayElements: case F::GetCharArrayElements: case F::GetShortArrayElements:
    case F::GetIntArrayElements: case F::GetLongArrayElements: case F::GetFloatArrayElements:
    case F::GetDoubleArrayElements: case F::NewDirectByteBuffer:
        return {1, {kOutOfMemory, nullptr}, false};
    // JNI answers null when out of memory; whether an OutOfMemoryError is
    // then pending differs between virtual machines, so both are tried.
    case F::NewGlobalRef: case F::NewWeakGlobalRef: case F::NewLocalRef:
    case F::GetPrimitiveArrayCritical: case F::GetStringCritical:
        return {2, {nullptr, kOutOfMemory}, false};
    case F::GetDirectBufferAddress: return {1, {nullptr, nullptr}, false};
    // No JVM fails it for an index inside the array, but JNI lets it fail
    // (null with an exception pending), as for one outside.
    case F::GetObjectArrayElement: return {1, {"java/lang/ArrayIndexOutOfBoundsException", nullptr}, false};
    case F::GetDirectBufferCapacity: return {1, {nullptr, nullptr}, true};
    default:
        return {0, {nullptr, nullptr}, false};
    }
}

// Element sizes of the primitive array classes, in the order of arrayClassNames.
const char* const arrayClassNames[] = {"[Z", "[B", "[C", "[S", "[I", "[J", "[F", "[D"};
// In bytes, paired by index with arrayClassNames. The same index is Hold::type and the case number
// in regionCopy(), so all three must keep one order.
const std::size_t arrayElementSizes[] = {1, 1, 2, 2, 4, 8, 4, 8};

// Collects the first two C strings among a call's arguments, for instance the name and the
// signature of GetFieldID. A null string leaves its place open for the next one.
struct Strings {
    const char* first = nullptr;
    const char* second = nullptr;
    void add(const char* s)
    {
        if (first == nullptr) {
            first = s;
        } else if (second == nullptr) {
            second = s;
        }
    }
    // Takes the arguments of all other types and drops them, so a hook can pass its whole argument
    // list through add(). A plain char* output buffer lands here as well, since the template
    // matches it exactly and the overload above would need a conversion.
    template <class T>
    void add(T) {}
};

// The references and identifiers among a call's arguments: the first
// object that is not a class, the first class, the field, the method and
// the first int.
struct Refs {
    jobject object = nullptr;
    jclass cls = nullptr;
    jfieldID field = nullptr;
    jmethodID method = nullptr;
    jint integer = 0;
    bool hasObject = false;
    bool hasClass = false;
    bool hasInteger = false;
    // Sorts an argument by its static type at compile time. jclass is tested before jobject
    // because it converts to jobject and would otherwise be taken for a plain object. The has
    // flags, not the values, mark a place as taken, so a null first object is not replaced by a
    // later one.
    template <class T>
    void add(T v)
    {
        if constexpr (std::is_same<T, jclass>::value) {
            if (!hasClass) {
                cls = v;
                hasClass = true;
            }
        } else if constexpr (std::is_convertible<T, jobject>::value) {
            if (!hasObject) {
                object = v;
                hasObject = true;
            }
        } else if constexpr (std::is_same<T, jfieldID>::value) {
            field = v;
        } else if constexpr (std::is_same<T, jmethodID>::value) {
            method = v;
        } else if constexpr (std::is_same<T, jint>::value) {
            if (!hasInteger) {
                integer = v;
                hasInteger = true;
            }
        }
    }
};

// The parameter is a plain jobject, so even a class reference is filed under object and not under
// cls. learn() relies on that when it looks up the name of the reference being duplicated.
Refs objectRef(jobject o)
{
    Refs r;
    r.add(o);
    return r;
}

// Field accesses: the type letter of the field (its signature's first
// letter, 'L' for arrays too), whether it is a static one, whether it sets.
struct FieldAccess {
    char type = 0;  // 0: not a field access
    bool isStatic = false;
    bool sets = false;
};

// Derives the access from the function's name, once for the whole list, and then answers from the
// table. GetStaticIntField has 17 letters: dropping the 3 of Get and the 5 of Field leaves
// StaticInt, which gives a static access of type I.
FieldAccess fieldAccessOf(F f)
{
    static const std::vector<FieldAccess> table = [] {
        std::vector<FieldAccess> t(static_cast<std::size_t>(F::Count));
        static const std::pair<const char*, char> types[] = {{"Object", 'L'}, {"Boolean", 'Z'}, {"Byte", 'B'},
            {"Char", 'C'}, {"Short", 'S'}, {"Int", 'I'}, {"Long", 'J'}, {"Float", 'F'}, {"Double", 'D'}};
        for (std::size_t i = 0; i < t.size(); i++) {
            std::string n = functionNames[i];
            // The length test comes first because the comparison at size - 5 would start outside a
            // shorter name. GetFieldID and its static form end in ID, so they are left as no field
            // access.
            if (n.size() < 9 || (n.compare(0, 3, "Get") != 0 && n.compare(0, 3, "Set") != 0)
                || n.compare(n.size() - 5, 5, "Field") != 0) {
                continue;
            }
            FieldAccess a;
            a.sets = n[0] == 'S';
            std::string type = n.substr(3, n.size() - 8);
            if (type.compare(0, 6, "Static") == 0) {
                a.isStatic = true;
                type = type.substr(6);
            }
            for (const auto& k : types) {
                if (type == k.first) {
                    a.type = k.second;
                }
            }
            t[i] = a;
        }
        return t;
    }();
    return table[static_cast<std::size_t>(f)];
}

// Cuts the package off a JNI class name: java/lang/String becomes String. A name without a slash,
// such as the ? of an unknown class, passes unchanged.
std::string simpleName(const std::string& className)
{
    std::size_t slash = className.rfind('/');
    return slash == std::string::npos ? className : className.substr(slash + 1);
}

template <class R>
jobject refOf(R r)
{
    // Numbers, field and method IDs and raw pointers are not convertible to jobject and give null,
    // which keeps after() from counting them as local references.
    if constexpr (std::is_convertible<R, jobject>::value) {
        return r;
    } else {
        return nullptr;
    }
}

} // namespace

const char* jniFunctionName(JniFunction f)
{
    int i = static_cast<int>(f);
    return i >= 0 && i < static_cast<int>(JniFunction::Count) ? functionNames[i] : "?";
}

int failureWays(JniFunction f)
{
    return waysOf(f).count;
}

// Null has two meanings: the way does not exist, or it fails without raising anything. Compare way
// with failureWays() to tell them apart.
const char* failureException(JniFunction f, int way)
{
    Ways w = waysOf(f);
    return way >= 0 && way < w.count ? w.exception[way] : nullptr;
}

// The native code is given the address of env, and owner() casts it back to this struct. That
// works only while env is the first member.
struct ProxyEnv {
    JNIEnv_ env;
    JniProxy::Impl* impl;
};

// As with ProxyEnv, vm has to stay first, because the VM hooks cast the JavaVM pointer they
// receive back to this struct.
struct ProxyVm {
    JavaVM_ vm;
    JniProxy::Impl* impl;
};

// One open access to an array's or a string's memory. bytes and type are meaningful only when copy
// is set; holds of the real virtual machine carry placeholders there.
struct Hold {
    jobject array;
    void* address;
    std::size_t bytes;
    int type;       // index into arrayClassNames, for copies
    bool copy;      // handed out by the proxy itself
    bool critical;  // a critical hold (else array elements or string chars)
};

struct JniProxy::Impl {
    JNIEnv* real;
    JavaVM* realVm;
    bool checking;
    ProxyEnv penv;
    ProxyVm pvm;

    // The number of the current call, counted from 1 since reset(). It advances in both modes, and
    // failAt is compared with it.
    long total = 0;
    long perFunction[static_cast<int>(F::Count)] = {};
    std::vector<Call> record;
    std::vector<std::string> violations;

    long failAt = 0;
    int failWay = 0;
    bool fired = false;
    // A global reference to the injected exception, made on the real environment and therefore not
    // counted in globals. reset() deletes it.
    jthrowable thrown = nullptr;
    bool deferred = false;        // an exception to raise once the real critical holds end
    std::string deferredClass;
    std::string deferredMessage;
    // Set once a Java method was called and cleared by the next JNI call, which before() reports
    // if it is not one JNI allows with an exception pending.
    bool mustCheck = false;
    F mustCheckAfter = F::GetVersion;
    jint getEnvAnswer = JNI_OK;
    jint askedVersion = 0;  // the version GetEnv was last asked for (0: not asked since reset)
    bool copying = false;

    // Strong and weak global references made through the proxy and not yet deleted through it.
    std::vector<jobject> globals;
    std::vector<Hold> holds;
    // Critical holds taken on the real virtual machine. The proxy's own copies are left out, since
    // the real environment may still be used while one of them is held; criticalDepth() counts
    // both.
    int realCritical = 0;
    // Start and end, the end excluded, of each copy handed out since reset(). Entries stay after
    // the copy is released, so handedOut() also recognises an address kept too long.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> handed;
    // Open local references in the order they were made. Frames mark their beginning by an index
    // into this list, so the order matters.
    std::vector<jobject> locals;
    struct Frame {
        std::size_t start;
        std::size_t capacity;
    };
    std::vector<Frame> frames;  // frames[0]: the native method's own, 16 references
    bool overCapacity = false;
    int peak = 0;
    // Global references filled on first use by arrayType(), in the order of arrayClassNames. They
    // outlive reset() and are deleted in the destructor.
    jclass arrayClasses[8] = {};
    jmethodID classGetName = nullptr;

    // The names of what calls act on, learned from the lookups forwarded;
    // all but the local class references outlive reset().
    struct FieldName {
        jclass cls;         // the class it was looked up in: a global reference of the real VM
        std::string owner;  // that class's JNI name
        std::string name;
        char type;          // the signature's first letter, 'L' for arrays too
    };
    std::map<jfieldID, std::vector<FieldName>> fieldNames;
    std::map<jmethodID, std::string> methodNames;
    std::map<jobject, std::string> globalClassNames;
    std::map<jobject, std::string> localClassNames;

    // Whether the proxy may call the real environment for itself: no
    // exception pending and no real critical hold taken.
    bool mayAsk() { return realCritical == 0 && !pendingException(); }

    // Looks among the global references first, then the local ones. Only references that learn()
    // has seen have a name; others give ?.
    std::string className(jobject cls) const
    {
        auto g = globalClassNames.find(cls);
        if (g != globalClassNames.end()) {
            return g->second;
        }
        auto l = localClassNames.find(cls);
        return l != localClassNames.end() ? l->second : "?";
    }

    // Names the field behind an ID. One ID may stand for fields of several classes, so candidates
    // are narrowed by type letter and then by the object or class accessed. If several remain,
    // their names are joined with a bar, as in A.x|B.y.
    std::string fieldName(const Refs& r, const FieldAccess& a)
    {
        auto it = fieldNames.find(r.field);
        if (it == fieldNames.end()) {
            return "?";
        }
        std::vector<const FieldName*> candidates;
        for (const FieldName& f : it->second) {
            if (f.type == a.type) {
                candidates.push_back(&f);
            }
        }
        // The narrowing needs the real environment, so with an exception pending or a real
        // critical hold open it is skipped and all candidates are named.
        if (candidates.size() > 1 && mayAsk()) {
            std::vector<const FieldName*> fitting;
            for (const FieldName* f : candidates) {
                bool fits = a.isStatic ? r.cls != nullptr && real->IsAssignableFrom(r.cls, f->cls)
                                       : real->IsInstanceOf(r.object, f->cls);
                if (fits) {
                    fitting.push_back(f);
                }
            }
            // If no class fits, the unfiltered candidates stay, as an ambiguous name tells the
            // reader more than none.
            if (!fitting.empty()) {
                candidates = fitting;
            }
        }
        std::string name;
        for (const FieldName* f : candidates) {
            name += (name.empty() ? "" : "|") + simpleName(f->owner) + "." + f->name;
        }
        return name.empty() ? "?" : name;
    }

    // Describes what a call acts on, for the record. The method is tried before the class because
    // a static call carries both, and its method name already includes the class.
    std::string target(F f, const Strings& s, const Refs& r)
    {
        FieldAccess a = fieldAccessOf(f);
        if (a.type != 0) {
            return fieldName(r, a);
        }
        if (r.method != nullptr) {
            auto it = methodNames.find(r.method);
            return it != methodNames.end() ? it->second : "?";
        }
        if (f == F::FindClass) {
            return s.first ? s.first : "";
        }
        return r.hasClass ? className(r.cls) : "";
    }

    // A field lookup's answer. The same field looked up in a subclass keeps
    // the name of the class it was first seen in or of the superclass;
    // fields of unrelated classes with one ID are all kept, to be told
    // apart when accessed.
    void learnField(jclass cls, const char* name, const char* signature, jfieldID id)
    {
        // A failed lookup answers null and teaches nothing. mayAsk() is needed because the
        // comparisons below call the real environment.
        if (id == nullptr || cls == nullptr || name == nullptr || signature == nullptr || !mayAsk()) {
            return;
        }
        std::string owner = className(cls);
        char type = signature[0] == '[' ? 'L' : signature[0];
        std::vector<FieldName>& known = fieldNames[id];
        for (FieldName& f : known) {
            if (f.name != name || f.type != type) {
                continue;
            }
            // The entry already covers this lookup: it has the same class name, or its class is a
            // superclass of the one asked now.
            if (f.owner == owner || real->IsAssignableFrom(cls, f.cls)) {
                return;
            }
            // The new class is a superclass of the known one and so covers more objects. If x was
            // first looked up in B and now in its superclass A, the entry changes from B.x to A.x.
            // The new global reference is made before the old one is deleted, so a failure leaves
            // the entry usable.
            if (real->IsAssignableFrom(f.cls, cls)) {
                auto g = static_cast<jclass>(real->NewGlobalRef(cls));
                if (g != nullptr) {
                    real->DeleteGlobalRef(f.cls);
                    f.cls = g;
                    f.owner = owner;
                }
                return;
            }
        }
        auto g = static_cast<jclass>(real->NewGlobalRef(cls));
        if (g != nullptr) {
            known.push_back({g, owner, name, type});
        }
    }

    // What a forwarded call teaches: the class a reference stands for, a
    // field's or a method's name. A reference answered otherwise stands for
    // no class known here (a local one may be the number of one deleted).
    template <class R>
    void learn(F f, const Strings& s, const Refs& r, R answer)
    {
        if (!checking) {
            return;
        }
        if constexpr (std::is_same<R, jfieldID>::value) {
            if (f == F::GetFieldID || f == F::GetStaticFieldID) {
                learnField(r.cls, s.first, s.second, answer);
            }
        } else if constexpr (std::is_same<R, jmethodID>::value) {
            // emplace keeps the first name stored for a method ID, so a later lookup of the same
            // ID through another class does not rename it.
            if ((f == F::GetMethodID || f == F::GetStaticMethodID) && answer != nullptr && s.first != nullptr) {
                methodNames.emplace(answer, simpleName(className(r.cls)) + "." + s.first);
            }
        } else if constexpr (std::is_convertible<R, jobject>::value) {
            if (answer == nullptr) {
                return;
            }
            // Looked up before the branches because a local reference can be made from a global
            // one, whose name then passes to the new reference.
            auto named = globalClassNames.find(r.object);
            if (f == F::FindClass && s.first != nullptr) {
                localClassNames[answer] = s.first;
            } else if (f == F::NewLocalRef && named != globalClassNames.end()) {
                localClassNames[answer] = named->second;
            } else if (f == F::NewLocalRef && localClassNames.count(r.object) != 0) {
                localClassNames[answer] = localClassNames[r.object];
            } else if (f == F::NewGlobalRef || f == F::NewWeakGlobalRef) {
                std::string name = className(r.object);
                // An unknown name is not stored, so className() goes on answering ? for this
                // reference.
                if (name != "?") {
                    globalClassNames[answer] = name;
                }
            } else {
                localClassNames.erase(answer);
            }
        }
    }

    // The Java name of an object's class, asked of the real environment
    // where JNI allows it ("" where not, or for null).
    std::string classOf(jobject o)
    {
        // Runs Java code on the real environment, so it has to be called before the hook's
        // before(), which may raise the injected exception. Its calls bypass the proxy and are
        // neither counted nor recorded. The name comes from Class.getName and has dots, as in
        // java.lang.String, unlike the JNI names with slashes kept elsewhere.
        if (o == nullptr || !mayAsk()) {
            return "";
        }
        if (classGetName == nullptr) {
            jclass c = real->FindClass("java/lang/Class");
            classGetName = c ? real->GetMethodID(c, "getName", "()Ljava/lang/String;") : nullptr;
            real->DeleteLocalRef(c);
            if (classGetName == nullptr) {
                real->ExceptionClear();
                return "";
            }
        }
        jclass c = real->GetObjectClass(o);
        auto name = static_cast<jstring>(real->CallObjectMethod(c, classGetName));
        std::string s;
        // An exception thrown by getName is cleared here, so that asking for a name leaves no
        // trace in the code under test.
        if (real->ExceptionCheck()) {
            real->ExceptionClear();
        } else if (name != nullptr) {
            const char* chars = real->GetStringUTFChars(name, nullptr);
            if (chars != nullptr) {
                s = chars;
                real->ReleaseStringUTFChars(name, chars);
            }
        }
        real->DeleteLocalRef(name);
        real->DeleteLocalRef(c);
        return s;
    }

    void violation(F f, const std::string& what)
    {
        // Keeps the first 50 and drops the rest, so a rule broken in a loop does not flood the
        // report.
        if (violations.size() < 50) {
            violations.push_back(std::string(jniFunctionName(f)) + " " + what);
        }
    }

    // Counts the proxy's copies along with real holds. The rule on calls inside a critical region
    // is therefore checked in copying mode too, where the real virtual machine is in no such
    // region.
    int criticalDepth() const
    {
        int n = 0;
        for (const Hold& h : holds) {
            n += h.critical ? 1 : 0;
        }
        return n;
    }

    bool pendingException()
    {
        // A deferred exception counts as pending although the real environment does not know of it
        // yet, so the rules apply to the native code from the moment of the injected failure.
        if (deferred) {
            return true;
        }
        if (realCritical > 0) {
            return false;  // nothing but the proxy raises inside a real critical region
        }
        return real->ExceptionCheck();
    }

    // Makes the throwable first and throws it last, so that every real call
    // here is made with no exception pending.
    void raiseNow(const char* cls, const std::string& message)
    {
        // An exception that is already pending is kept, and the injected one is dropped.
        if (real->ExceptionCheck()) {
            return;
        }
        jclass c = real->FindClass(cls);
        jmethodID init = c ? real->GetMethodID(c, "<init>", "(Ljava/lang/String;)V") : nullptr;
        jstring m = init ? real->NewStringUTF(message.c_str()) : nullptr;
        jobject t = m ? real->NewObject(c, init, m) : nullptr;
        // If a step above failed, t is null: thrown stays unset and the exception that the failing
        // step raised is the one left pending. DeleteLocalRef is allowed in that state.
        if (t != nullptr) {
            thrown = static_cast<jthrowable>(real->NewGlobalRef(t));
        }
        real->DeleteLocalRef(m);
        real->DeleteLocalRef(c);
        if (t != nullptr) {
            real->Throw(static_cast<jthrowable>(t));
            real->DeleteLocalRef(t);
        }
    }

    void raise(const char* cls, const std::string& message)
    {
        // Inside a real critical region neither FindClass nor NewObject may be called. If a second
        // GetPrimitiveArrayCritical is failed while the first hold is real, the error is only
        // noted here and raised by settle() after the release.
        if (realCritical > 0) {
            deferred = true;
            deferredClass = cls;
            deferredMessage = message;
        } else {
            raiseNow(cls, message);
        }
    }

    void settle()
    {
        // Called after each real critical release and by the accessors that report the outcome.
        // While another real hold is open it does nothing, and the exception stays deferred.
        if (deferred && realCritical == 0) {
            deferred = false;
            raiseNow(deferredClass.c_str(), deferredMessage);
        }
    }

    // Counts the call, checks the rules, and answers whether it must fail.
    bool before(F f, const Strings& s = Strings(), const Refs& r = Refs())
    {
        // Counting precedes the mode test, so a proxy that does not check can still tell how many
        // calls a run makes.
        total++;
        perFunction[static_cast<int>(f)]++;
        if (!checking) {
            return false;
        }
        // Recorded before any failure is decided, so a failed call is in the record too, with a
        // null answer. after() and some hooks later fill in this last entry.
        record.push_back({f, s.first ? s.first : "", s.second ? s.second : "", target(f, s, r), r.object, nullptr,
            r.integer, std::string()});
        if (!allowedInCritical(f) && criticalDepth() > 0) {
            violation(f, "called inside a critical region");
        }
        // The next call settles the question, whatever it is: one that JNI allows with an
        // exception pending passes, another is reported. If the method really threw and GetFieldID
        // follows, both this check and the next one report it.
        if (mustCheck) {
            mustCheck = false;
            if (!allowedWithException(f)) {
                violation(f, std::string("called after ") + jniFunctionName(mustCheckAfter)
                    + " without checking for an exception");
            }
        }
        if (!allowedWithException(f) && pendingException()) {
            violation(f, "called with an exception pending");
        }
        // failCall(3, 0) fails the call that makes total 3. If that function has no way to fail,
        // nothing is injected, and as total only grows until reset(), failed() stays false for the
        // run.
        if (failAt != 0 && total == failAt && failureWays(f) > 0) {
            fired = true;
            const char* cls = failureException(f, failWay);
            // Some ways raise nothing, for example GetDirectBufferAddress, which then only answers
            // null.
            if (cls != nullptr) {
                raise(cls, std::string("injected failure of ") + jniFunctionName(f) + " at JNI call "
                    + std::to_string(total));
            }
            // True tells the hook to give its failure answer without calling the real function.
            return true;
        }
        return false;
    }

    // Runs only for calls that were forwarded, since a hook returns at once when before() injects
    // a failure.
    void after(F f, jobject ref)
    {
        if (!checking) {
            return;
        }
        record.back().answer = ref;
        if (isCallMethod(f)) {
            mustCheck = true;
            mustCheckAfter = f;
        }
        // References a function answers are local ones, apart from those of the two functions that
        // make global references.
        if (ref != nullptr && f != F::NewGlobalRef && f != F::NewWeakGlobalRef) {
            addLocal(ref, f);
        }
    }

    void addLocal(jobject ref, F f)
    {
        locals.push_back(ref);
        peak = std::max(peak, static_cast<int>(locals.size()));
        const Frame& top = frames.back();
        // Taking the smaller of size and start keeps the unsigned difference from wrapping when
        // references of an outer frame were deleted inside an inner one: with start 5 and 3 left,
        // the frame holds 0. In a fresh frame of 16, the 17th open reference is the first
        // reported, and only once until the frames are reset.
        if (!overCapacity && locals.size() - std::min(locals.size(), top.start) > top.capacity) {
            overCapacity = true;
            violation(f, "makes local reference " + std::to_string(locals.size() - top.start)
                + " in a frame that guarantees " + std::to_string(top.capacity));
        }
    }

    // Leaves one frame in place, so that frames.back() is valid whenever a hook runs.
    void resetFrames()
    {
        locals.clear();
        frames.clear();
        frames.push_back({0, 16});
        overCapacity = false;
        peak = 0;
    }

    // The answer of a call made to fail. Signed numbers give -1 or 0 as waysOf() says, so
    // PushLocalFrame answers -1 and CallIntMethod 0. Pointers become null, jboolean false and
    // floating types zero.
    template <class R>
    R failAnswer(F f)
    {
        if constexpr (std::is_void<R>::value) {
            return;
        } else if constexpr (std::is_integral<R>::value && std::is_signed<R>::value) {
            return waysOf(f).negative ? static_cast<R>(-1) : static_cast<R>(0);
        } else {
            return R{};
        }
    }

    // Finds the primitive type by asking for each array class in turn. It calls the real
    // environment, so no real critical hold may be open. An array of none of the classes is
    // treated as bytes.
    int arrayType(jobject array)
    {
        for (int i = 0; i < 8; i++) {
            if (arrayClasses[i] == nullptr) {
                jclass c = real->FindClass(arrayClassNames[i]);
                arrayClasses[i] = static_cast<jclass>(real->NewGlobalRef(c));
                real->DeleteLocalRef(c);
            }
            if (real->IsInstanceOf(array, arrayClasses[i])) {
                return i;
            }
        }
        return 1;
    }

    // Moves n elements from index 0 between the array and the buffer. The region functions are
    // typed, so the macro writes one case per primitive type, numbered like arrayClassNames.
    void regionCopy(jarray a, int type, jsize n, void* buffer, bool toJava)
    {
        switch (type) {
#define RARARU_REGION(i, T, E) \
        case i: \
            if (toJava) real->Set##T##ArrayRegion(static_cast<E##Array>(a), 0, n, static_cast<E*>(buffer)); \
            else real->Get##T##ArrayRegion(static_cast<E##Array>(a), 0, n, static_cast<E*>(buffer)); \
            break;
        RARARU_REGION(0, Boolean, jboolean)
        RARARU_REGION(1, Byte, jbyte)
        RARARU_REGION(2, Char, jchar)
        RARARU_REGION(3, Short, jshort)
        RARARU_REGION(4, Int, jint)
        RARARU_REGION(5, Long, jlong)
        RARARU_REGION(6, Float, jfloat)
        RARARU_REGION(7, Double, jdouble)
#undef RARARU_REGION
        }
    }

    // Copies a copy back into its array; a pending exception is set aside
    // for the copy, as a virtual machine's own release does not mind it.
    void copyBack(jobject array, const Hold& h)
    {
        // The release may come while an exception is pending, and the region functions may not be
        // called then. The exception is taken off, and thrown again once the copy is done.
        jthrowable pending = real->ExceptionOccurred();
        if (pending != nullptr) {
            real->ExceptionClear();
        }
        // Two different references can name the same object, so only IsSameObject can tell whether
        // it is another array.
        if (array != h.array && !real->IsSameObject(array, h.array)) {
            violation(F::ReleasePrimitiveArrayCritical, "releases a copy through another array than it was held for");
        }
        // The element count is recovered from the size: 40 bytes of a float[] are 40 / 4 = 10
        // elements.
        regionCopy(static_cast<jarray>(array), h.type,
            static_cast<jsize>(h.bytes / arrayElementSizes[h.type]), h.address, true);
        if (pending != nullptr) {
            real->Throw(pending);
            real->DeleteLocalRef(pending);
        }
    }

    // An address matches only a hold of the same kind, so memory from GetIntArrayElements cannot
    // be released as critical. The pointer answered goes into the vector and is valid only until a
    // hold is added or dropped.
    Hold* findHold(void* address, bool critical)
    {
        for (Hold& h : holds) {
            if (h.address == address && h.critical == critical) {
                return &h;
            }
        }
        return nullptr;
    }

    // Turns the pointer back into an index. Erasing moves the later holds, so h must not be used
    // afterwards; a copy's memory has to be freed first.
    void dropHold(Hold* h)
    {
        holds.erase(holds.begin() + (h - holds.data()));
    }

    void clearHolds()
    {
        for (Hold& h : holds) {
            // Only copies come from malloc here; other addresses belong to the real virtual
            // machine and are not the proxy's to free.
            if (h.copy) {
                std::free(h.address);
            }
        }
        holds.clear();
        realCritical = 0;
    }
};

namespace {

using Impl = JniProxy::Impl;

Impl& owner(JNIEnv* env)
{
    return *reinterpret_cast<ProxyEnv*>(env)->impl;
}

// Extracts the function pointer type from a pointer to a table member, so that Plain can match on
// the result and parameter types.
template <class T> struct MemberType;
template <class T> struct MemberType<T JNINativeInterface_::*> {
    using type = T;
};

// The forwarding hook of a function with a fixed parameter list.
template <F Id, auto M, class T = typename MemberType<decltype(M)>::type>
struct Plain;

// Each table member gets its own instance, with exactly the signature JNI declares for it. Id
// names the function in the books, and M says which real member to call.
template <F Id, auto M, class R, class... A>
struct Plain<Id, M, R (JNICALL*)(JNIEnv*, A...)> {
    static R JNICALL hook(JNIEnv* env, A... a)
    {
        Impl& p = owner(env);
        Strings s;
        Refs refs;
        // The arguments are examined only when checking; before() reads neither collection
        // otherwise.
        if (p.checking) {
            (s.add(a), ...);
            (refs.add(a), ...);
        }
        if (p.before(Id, s, refs)) {
            return p.failAnswer<R>(Id);
        }
        if constexpr (std::is_void<R>::value) {
            (p.real->functions->*M)(p.real, a...);
            p.after(Id, nullptr);
        } else {
            R r = (p.real->functions->*M)(p.real, a...);
            p.after(Id, refOf(r));
            p.learn(Id, s, refs, r);
            return r;
        }
    }
    static void install(JNINativeInterface_& t) { t.*M = &hook; }
};

// Variadic functions get their own hooks below.
template <F Id, auto M, class R, class... A>
struct Plain<Id, M, R (JNICALL*)(JNIEnv*, A..., ...)> {
    // Leaves the slot null for a variadic function. proxyTable() has to fill it afterwards, or its
    // final loop aborts.
    static void install(JNINativeInterface_&) {}
};

// The arguments behind the dots cannot be passed on to another variadic function, so the call goes
// to the V form with a va_list. It is still booked under Id, the function the native code called.
// va_start names m, so a hook using this macro must call its last named parameter m.
#define RARARU_FORWARD_VARIADIC(R, MV, ...) \
    Impl& p = owner(env); \
    Refs refs = refsOf(__VA_ARGS__); \
    if (p.before(Id, Strings(), refs)) { \
        return p.failAnswer<R>(Id); \
    } \
    va_list ap; \
    va_start(ap, m); \
    if constexpr (std::is_void<R>::value) { \
        (p.real->functions->*MV)(p.real, __VA_ARGS__, ap); \
        va_end(ap); \
        p.after(Id, nullptr); \
    } else { \
        R r = (p.real->functions->*MV)(p.real, __VA_ARGS__, ap); \
        va_end(ap); \
        p.after(Id, refOf(r)); \
        p.learn(Id, Strings(), refs, r); \
        return r; \
    }

template <class... A>
Refs refsOf(A... a)
{
    Refs r;
    (r.add(a), ...);
    return r;
}

// The hooks for the methods of an object, one instance per result type. MV is the member taking a
// va_list that does the work.
template <F Id, class R, R (JNICALL* JNINativeInterface_::*MV)(JNIEnv*, jobject, jmethodID, va_list)>
R JNICALL callVirtual(JNIEnv* env, jobject o, jmethodID m, ...)
{
    RARARU_FORWARD_VARIADIC(R, MV, o, m)
}

template <F Id, class R, R (JNICALL* JNINativeInterface_::*MV)(JNIEnv*, jobject, jclass, jmethodID, va_list)>
R JNICALL callNonvirtual(JNIEnv* env, jobject o, jclass c, jmethodID m, ...)
{
    RARARU_FORWARD_VARIADIC(R, MV, o, c, m)
}

// Serves the static calls and also NewObject, which takes the same arguments: a class, a method ID
// and the variadic rest.
template <F Id, class R, R (JNICALL* JNINativeInterface_::*MV)(JNIEnv*, jclass, jmethodID, va_list)>
R JNICALL callOnClass(JNIEnv* env, jclass c, jmethodID m, ...)
{
    RARARU_FORWARD_VARIADIC(R, MV, c, m)
}

#undef RARARU_FORWARD_VARIADIC

// --- hooks with bookkeeping -------------------------------------------------

jobject JNICALL newGlobalRef(JNIEnv* env, jobject o)
{
    Impl& p = owner(env);
    // Asked before before(), because an injected failure may leave an exception pending, and
    // classOf() would then have to answer an empty name.
    std::string cls = p.checking ? p.classOf(o) : std::string();
    bool fails = p.before(F::NewGlobalRef, Strings(), objectRef(o));
    // Filled in even when the call fails, so the record shows what kind of object the failed
    // reference was for.
    if (p.checking) {
        p.record.back().objectClass = cls;
    }
    if (fails) {
        return nullptr;
    }
    jobject r = p.real->NewGlobalRef(o);
    // Bypasses after(), which handles local references, and does its own bookkeeping: the
    // reference joins globals and takes over the name known for the object.
    if (p.checking && r != nullptr) {
        p.globals.push_back(r);
        p.record.back().answer = r;
        p.learn(F::NewGlobalRef, Strings(), objectRef(o), r);
    }
    return r;
}

// Weak references share the globals list with strong ones, so openGlobalRefs() counts both.
jweak JNICALL newWeakGlobalRef(JNIEnv* env, jobject o)
{
    Impl& p = owner(env);
    if (p.before(F::NewWeakGlobalRef, Strings(), objectRef(o))) {
        return nullptr;
    }
    jweak r = p.real->NewWeakGlobalRef(o);
    if (p.checking && r != nullptr) {
        p.globals.push_back(r);
        p.record.back().answer = r;
        p.learn(F::NewWeakGlobalRef, Strings(), objectRef(o), static_cast<jobject>(r));
    }
    return r;
}

// Removes the most recent entry equal to r, and nothing if there is none, as for a reference the
// native method got as an argument. A reverse iterator's base lies one element further on, hence
// the step with next before erasing.
void forget(std::vector<jobject>& refs, jobject r)
{
    auto it = std::find(refs.rbegin(), refs.rend(), r);
    if (it != refs.rend()) {
        refs.erase(std::next(it).base());
    }
}

void JNICALL deleteGlobalRef(JNIEnv* env, jobject r)
{
    Impl& p = owner(env);
    // The result can be ignored because waysOf() gives the delete functions no way to fail, so the
    // real delete below is carried out.
    p.before(F::DeleteGlobalRef, Strings(), objectRef(r));
    p.real->DeleteGlobalRef(r);
    if (p.checking && r != nullptr) {
        forget(p.globals, r);
        // The virtual machine may use the same reference value again for another object, which
        // must not inherit this name.
        p.globalClassNames.erase(r);
    }
}

void JNICALL deleteWeakGlobalRef(JNIEnv* env, jweak r)
{
    Impl& p = owner(env);
    p.before(F::DeleteWeakGlobalRef, Strings(), objectRef(r));
    p.real->DeleteWeakGlobalRef(r);
    if (p.checking && r != nullptr) {
        forget(p.globals, r);
        p.globalClassNames.erase(r);
    }
}

void JNICALL deleteLocalRef(JNIEnv* env, jobject r)
{
    Impl& p = owner(env);
    p.before(F::DeleteLocalRef, Strings(), objectRef(r));
    p.real->DeleteLocalRef(r);
    if (p.checking && r != nullptr) {
        forget(p.locals, r);
        p.localClassNames.erase(r);
    }
}

jint JNICALL pushLocalFrame(JNIEnv* env, jint capacity)
{
    Impl& p = owner(env);
    if (p.before(F::PushLocalFrame)) {
        return -1;
    }
    jint r = p.real->PushLocalFrame(capacity);
    // Only a successful push is mirrored, which keeps the proxy's frames level with the real ones.
    // The new frame starts at the current end of locals.
    if (p.checking && r == 0) {
        p.frames.push_back({p.locals.size(), static_cast<std::size_t>(std::max(capacity, jint{0}))});
    }
    return r;
}

jint JNICALL ensureLocalCapacity(JNIEnv* env, jint capacity)
{
    Impl& p = owner(env);
    if (p.before(F::EnsureLocalCapacity)) {
        return -1;
    }
    jint r = p.real->EnsureLocalCapacity(capacity);
    if (p.checking && r == 0) {
        Impl::Frame& top = p.frames.back();
        // The request is for room on top of what the frame already holds. With 10 references live
        // in a frame of 16, asking for 8 gives max(16, 10 + 8) = 18; asking for 4 leaves 16.
        top.capacity = std::max(top.capacity, p.locals.size() - top.start + static_cast<std::size_t>(capacity));
    }
    return r;
}

jobject JNICALL popLocalFrame(JNIEnv* env, jobject result)
{
    Impl& p = owner(env);
    p.before(F::PopLocalFrame, Strings(), objectRef(result));
    jobject r = p.real->PopLocalFrame(result);
    if (p.checking) {
        p.record.back().answer = r;
        // The first frame stands for the native method's own, which the method did not push and
        // may not pop.
        if (p.frames.size() < 2) {
            p.violation(F::PopLocalFrame, "without a frame pushed");
            return r;
        }
        // Popping frees the references made since the push, so the list is cut back to the frame's
        // start. The list may already be shorter if outer references were deleted meanwhile.
        p.locals.resize(std::min(p.locals.size(), p.frames.back().start));
        p.frames.pop_back();
        // Added after the frame is gone, because the surviving reference belongs to the outer
        // frame and uses up its capacity.
        if (r != nullptr) {
            p.addLocal(r, F::PopLocalFrame);
        }
    }
    return r;
}

void* JNICALL getPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* isCopy)
{
    Impl& p = owner(env);
    if (p.before(F::GetPrimitiveArrayCritical, Strings(), objectRef(array))) {
        return nullptr;
    }
    if (!p.checking) {
        return p.real->GetPrimitiveArrayCritical(array, isCopy);
    }
    if (p.copying) {
        // No real hold is taken, so the real calls here are allowed.
        int type = p.arrayType(array);
        jsize n = p.real->GetArrayLength(array);
        std::size_t bytes = static_cast<std::size_t>(n) * arrayElementSizes[type];
        // An empty array still gets one byte, so it has an address of its own that is not null and
        // that the release can find again.
        void* copy = std::malloc(bytes == 0 ? 1 : bytes);
        p.regionCopy(array, type, n, copy, false);
        // realCritical is left alone, so the proxy may go on asking the real environment, while
        // the hold itself is marked critical for the rule checks.
        p.holds.push_back({array, copy, bytes, type, true, true});
        auto start = reinterpret_cast<std::uintptr_t>(copy);
        p.handed.push_back({start, start + (bytes == 0 ? 1 : bytes)});
        if (isCopy != nullptr) {
            *isCopy = JNI_TRUE;
        }
        return copy;
    }
    void* r = p.real->GetPrimitiveArrayCritical(array, isCopy);
    if (r != nullptr) {
        // Size and type are placeholders, since the real virtual machine releases this memory
        // itself.
        p.holds.push_back({array, r, 0, 1, false, true});
        p.realCritical++;
    }
    return r;
}

void JNICALL releasePrimitiveArrayCritical(JNIEnv* env, jarray array, void* address, jint mode)
{
    Impl& p = owner(env);
    p.before(F::ReleasePrimitiveArrayCritical, Strings(), objectRef(array));
    if (!p.checking) {
        p.real->ReleasePrimitiveArrayCritical(array, address, mode);
        return;
    }
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
        p.violation(F::ReleasePrimitiveArrayCritical, "with an unknown mode " + std::to_string(mode));
    }
    Hold* h = p.findHold(address, true);
    // An unknown address is reported and not passed on, as the real virtual machine could crash on
    // it.
    if (h == nullptr) {
        p.violation(F::ReleasePrimitiveArrayCritical, "of an address that no critical hold handed out");
        return;
    }
    // Mode 0 copies back and frees, JNI_COMMIT copies back and keeps the hold open, and JNI_ABORT
    // frees without copying, so the changes are lost.
    if (h->copy) {
        if (mode == 0 || mode == JNI_COMMIT) {
            p.copyBack(array, *h);
        }
        if (mode != JNI_COMMIT) {
            std::free(h->address);
            p.dropHold(h);
        }
        return;
    }
    p.real->ReleasePrimitiveArrayCritical(array, address, mode);
    // A commit leaves the region open. Otherwise the count has to drop before settle(), which
    // raises a deferred exception only once it reaches 0.
    if (mode != JNI_COMMIT) {
        p.dropHold(h);
        p.realCritical--;
        p.settle();
    }
}

const jchar* JNICALL getStringCritical(JNIEnv* env, jstring s, jboolean* isCopy)
{
    Impl& p = owner(env);
    if (p.before(F::GetStringCritical, Strings(), objectRef(s))) {
        return nullptr;
    }
    // Strings are held on the real virtual machine even in copying mode, so an exception injected
    // during this hold is deferred.
    const jchar* r = p.real->GetStringCritical(s, isCopy);
    if (p.checking && r != nullptr) {
        p.holds.push_back({s, const_cast<jchar*>(r), 0, 2, false, true});
        p.realCritical++;
    }
    return r;
}

void JNICALL releaseStringCritical(JNIEnv* env, jstring s, const jchar* chars)
{
    Impl& p = owner(env);
    p.before(F::ReleaseStringCritical, Strings(), objectRef(s));
    if (!p.checking) {
        p.real->ReleaseStringCritical(s, chars);
        return;
    }
    Hold* h = p.findHold(const_cast<jchar*>(chars), true);
    if (h == nullptr) {
        p.violation(F::ReleaseStringCritical, "of characters that no critical hold handed out");
        return;
    }
    // There is no mode to consider: the characters are read only, and each release ends the hold.
    p.real->ReleaseStringCritical(s, chars);
    p.dropHold(h);
    p.realCritical--;
    p.settle();
}

template <F Id, class A, class E, E* (JNICALL* JNINativeInterface_::*M)(JNIEnv*, A, jboolean*)>
E* JNICALL getElements(JNIEnv* env, A array, jboolean* isCopy)
{
    Impl& p = owner(env);
    if (p.before(Id, Strings(), objectRef(array))) {
        return nullptr;
    }
    E* r = (p.real->functions->*M)(p.real, array, isCopy);
    if (p.checking && r != nullptr) {
        // Marked as not critical, so other JNI calls remain allowed while the elements are held.
        p.holds.push_back({array, r, 0, 1, false, false});
    }
    return r;
}

template <F Id, class A, class E, void (JNICALL* JNINativeInterface_::*M)(JNIEnv*, A, E*, jint)>
void JNICALL releaseElements(JNIEnv* env, A array, E* elements, jint mode)
{
    Impl& p = owner(env);
    p.before(Id, Strings(), objectRef(array));
    if (p.checking) {
        Hold* h = p.findHold(elements, false);
        // Elements without a hold, such as those already released, are reported and not forwarded.
        if (h == nullptr) {
            p.violation(Id, "of elements that no hold handed out");
            return;
        }
        // After a commit the elements remain in use and still need a final release, so the hold
        // stays in openArrayHolds().
        if (mode != JNI_COMMIT) {
            p.dropHold(h);
        }
    }
    (p.real->functions->*M)(p.real, array, elements, mode);
}

jint JNICALL vmGetEnv(JavaVM* vm, void** penv, jint version)
{
    Impl& p = *reinterpret_cast<ProxyVm*>(vm)->impl;
    *penv = nullptr;
    // Noted before an armed failure is answered, so the version asked for is known in either case.
    p.askedVersion = version;
    if (p.getEnvAnswer != JNI_OK) {
        return p.getEnvAnswer;
    }
    void* e = nullptr;
    // The real virtual machine judges the version and the thread. Its environment is thrown away
    // and the proxy's handed out instead, so that later calls pass through the hooks.
    jint r = p.realVm->GetEnv(&e, version);
    if (r == JNI_OK) {
        *penv = &p.penv.env;
    }
    return r;
}

jint JNICALL vmDestroy(JavaVM* vm)
{
    return reinterpret_cast<ProxyVm*>(vm)->impl->realVm->DestroyJavaVM();
}

// Threads attached through the proxy get real environments.
jint JNICALL vmAttach(JavaVM* vm, void** penv, void* args)
{
    return reinterpret_cast<ProxyVm*>(vm)->impl->realVm->AttachCurrentThread(penv, args);
}

jint JNICALL vmAttachDaemon(JavaVM* vm, void** penv, void* args)
{
    return reinterpret_cast<ProxyVm*>(vm)->impl->realVm->AttachCurrentThreadAsDaemon(penv, args);
}

jint JNICALL vmDetach(JavaVM* vm)
{
    return reinterpret_cast<ProxyVm*>(vm)->impl->realVm->DetachCurrentThread();
}

// Built once and shared by all proxies, as a hook finds its own state through the environment
// pointer. The order matters: the general hooks come first, and the hooks with bookkeeping then
// replace some of them.
const JNINativeInterface_& proxyTable()
{
    static JNINativeInterface_ table = [] {
        JNINativeInterface_ t;
        // Zeroing lets the loop at the end recognise a slot that no step has filled.
        std::memset(&t, 0, sizeof t);
#define RARARU_INSTALL(name) Plain<F::name, &JNINativeInterface_::name>::install(t);
        RARARU_JNI_FUNCTIONS(RARARU_INSTALL)
#undef RARARU_INSTALL
#define RARARU_CALLS(T, R) \
        t.Call##T##Method = &callVirtual<F::Call##T##Method, R, &JNINativeInterface_::Call##T##MethodV>; \
        t.CallNonvirtual##T##Method = \
            &callNonvirtual<F::CallNonvirtual##T##Method, R, &JNINativeInterface_::CallNonvirtual##T##MethodV>; \
        t.CallStatic##T##Method = &callOnClass<F::CallStatic##T##Method, R, &JNINativeInterface_::CallStatic##T##MethodV>;
        RARARU_CALLS(Object, jobject)
        RARARU_CALLS(Boolean, jboolean)
        RARARU_CALLS(Byte, jbyte)
        RARARU_CALLS(Char, jchar)
        RARARU_CALLS(Short, jshort)
        RARARU_CALLS(Int, jint)
        RARARU_CALLS(Long, jlong)
        RARARU_CALLS(Float, jfloat)
        RARARU_CALLS(Double, jdouble)
        RARARU_CALLS(Void, void)
#undef RARARU_CALLS
        t.NewObject = &callOnClass<F::NewObject, jobject, &JNINativeInterface_::NewObjectV>;
        // From here on the general hooks are overwritten for functions whose references, frames or
        // holds need tracking. Placed before the general installation, these lines would have no
        // effect.
        t.NewGlobalRef = &newGlobalRef;
        t.DeleteGlobalRef = &deleteGlobalRef;
        t.NewWeakGlobalRef = &newWeakGlobalRef;
        t.DeleteWeakGlobalRef = &deleteWeakGlobalRef;
        t.DeleteLocalRef = &deleteLocalRef;
        t.PushLocalFrame = &pushLocalFrame;
        t.PopLocalFrame = &popLocalFrame;
        t.EnsureLocalCapacity = &ensureLocalCapacity;
        t.GetPrimitiveArrayCritical = &getPrimitiveArrayCritical;
        t.ReleasePrimitiveArrayCritical = &releasePrimitiveArrayCritical;
        t.GetStringCritical = &getStringCritical;
        t.ReleaseStringCritical = &releaseStringCritical;
// Pairs the hooks of one element type, since the release looks for the hold that the get has
// entered.
#define RARARU_ELEMENTS(T, A, E) \
        t.Get##T##ArrayElements = &getElements<F::Get##T##ArrayElements, A, E, &JNINativeInterface_::Get##T##ArrayElements>; \
        t.Release##T##ArrayElements = \
            &releaseElements<F::Release##T##ArrayElements, A, E, &JNINativeInterface_::Release##T##ArrayElements>;
        RARARU_ELEMENTS(Boolean, jbooleanArray, jboolean)
        RARARU_ELEMENTS(Byte, jbyteArray, jbyte)
        RARARU_ELEMENTS(Char, jcharArray, jchar)
        RARARU_ELEMENTS(Short, jshortArray, jshort)
        RARARU_ELEMENTS(Int, jintArray, jint)
        RARARU_ELEMENTS(Long, jlongArray, jlong)
        RARARU_ELEMENTS(Float, jfloatArray, jfloat)
        RARARU_ELEMENTS(Double, jdoubleArray, jdouble)
#undef RARARU_ELEMENTS
        const void* const* slots = reinterpret_cast<const void* const*>(&t);
        // Starts at 4 to pass over the reserved slots, which stay null.
        for (int i = 4; i < 4 + static_cast<int>(F::Count); i++) {
            if (slots[i] == nullptr) {
                std::abort();  // a function without a hook
            }
        }
        return t;
    }();
    return table;
}

const JNIInvokeInterface_& proxyVmTable()
{
    static JNIInvokeInterface_ table = [] {
        JNIInvokeInterface_ t;
        std::memset(&t, 0, sizeof t);
        t.DestroyJavaVM = &vmDestroy;
        t.AttachCurrentThread = &vmAttach;
        t.DetachCurrentThread = &vmDetach;
        t.GetEnv = &vmGetEnv;
        t.AttachCurrentThreadAsDaemon = &vmAttachDaemon;
        return t;
    }();
    return table;
}

} // namespace

// The environment and VM handed out are part of the Impl, so their addresses hold as long as it
// does. resetFrames() comes last and supplies the native method's frame, which the hooks expect to
// find.
JniProxy::JniProxy(JNIEnv* real, JavaVM* realVm, Mode mode) : impl_(new Impl)
{
    impl_->real = real;
    impl_->realVm = realVm;
    impl_->checking = mode == Mode::Checking;
    impl_->penv.env.functions = &proxyTable();
    impl_->penv.impl = impl_.get();
    impl_->pvm.vm.functions = &proxyVmTable();
    impl_->pvm.impl = impl_.get();
    impl_->resetFrames();
}

// Deletes through the real environment, so the virtual machine must still be running. reset()
// takes care of the exception and the copies; the cached array classes and the classes of the
// field names are released here.
JniProxy::~JniProxy()
{
    reset();
    for (jclass& c : impl_->arrayClasses) {
        if (c != nullptr) {
            impl_->real->DeleteGlobalRef(c);
        }
    }
    for (const auto& f : impl_->fieldNames) {
        for (const Impl::FieldName& n : f.second) {
            impl_->real->DeleteGlobalRef(n.cls);
        }
    }
}

JNIEnv* JniProxy::env() { return &impl_->penv.env; }
JavaVM* JniProxy::vm() { return &impl_->pvm.vm; }
JNIEnv* JniProxy::real() { return impl_->real; }

// Prepares the next run. Field, method and global class names are kept, because native code may
// look them up once and use them in later runs. The copying setting stays as well.
void JniProxy::reset()
{
    Impl& p = *impl_;
    p.total = 0;
    std::fill(std::begin(p.perFunction), std::end(p.perFunction), 0);
    p.record.clear();
    p.violations.clear();
    p.failAt = 0;
    p.failWay = 0;
    p.fired = false;
    if (p.thrown != nullptr) {
        // Deleted before the pointer is cleared, as this is the only handle on the global
        // reference.
        p.real->DeleteGlobalRef(p.thrown);
        p.thrown = nullptr;
    }
    p.deferred = false;
    p.mustCheck = false;
    p.getEnvAnswer = JNI_OK;
    p.askedVersion = 0;
    // Only the bookkeeping is emptied. The references themselves are not deleted, since the native
    // code may still be using them.
    p.globals.clear();
    p.clearHolds();
    p.handed.clear();
    p.resetFrames();
    // Local references end with the native call that made them, and their values may then stand
    // for other objects.
    p.localClassNames.clear();
}

long JniProxy::calls() const { return impl_->total; }
long JniProxy::calls(JniFunction f) const { return impl_->perFunction[static_cast<int>(f)]; }
const std::vector<JniProxy::Call>& JniProxy::record() const { return impl_->record; }

const std::vector<std::string>& JniProxy::violations() const
{
    // Raises a deferred exception first if the real holds have ended, so that the caller sees the
    // final state. The const method can do so because the state lies behind a pointer.
    impl_->settle();
    return impl_->violations;
}

// n counts from the last reset(), not from this call: after 5 calls, arming 3 fails nothing.
// Passing 0 disarms.
void JniProxy::failCall(long n, int way)
{
    impl_->failAt = n;
    impl_->failWay = way;
    impl_->fired = false;
}

bool JniProxy::failed() const { return impl_->fired; }

// Null if the failure raised nothing or none has happened. The reference belongs to the proxy and
// ends at the next reset(), so a caller must not delete it.
jthrowable JniProxy::failureThrown() const
{
    impl_->settle();
    return impl_->thrown;
}

// Lasts until reset(), which restores JNI_OK; each GetEnv up to then gets this answer.
void JniProxy::failGetEnv(jint answer) { impl_->getEnvAnswer = answer; }
jint JniProxy::askedVersion() const { return impl_->askedVersion; }
void JniProxy::setCopying(bool copying) { impl_->copying = copying; }
int JniProxy::openGlobalRefs() const { return static_cast<int>(impl_->globals.size()); }
int JniProxy::openArrayHolds() const { return static_cast<int>(impl_->holds.size()); }
int JniProxy::openLocalRefs() const { return static_cast<int>(impl_->locals.size()); }
int JniProxy::peakLocalRefs() const { return impl_->peak; }

// What the innermost frame still guarantees: 16 with 13 live leaves 3. The subtraction is done in
// int because the result may be negative, as with 18 live, which gives -2.
int JniProxy::localRoom() const
{
    const Impl::Frame& top = impl_->frames.back();
    std::size_t live = impl_->locals.size() - std::min(impl_->locals.size(), top.start);
    return static_cast<int>(top.capacity) - static_cast<int>(live);
}

// Knows only the copies made in copying mode. A copy of 8 bytes at 1000 covers the addresses 1000
// to 1007.
bool JniProxy::handedOut(std::uint64_t address) const
{
    for (const auto& r : impl_->handed) {
        if (address >= r.first && address < r.second) {
            return true;
        }
    }
    return false;
}

} // namespace rararu_test
