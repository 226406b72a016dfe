// The fault harness: starts a JVM in this process, loads the library by hand,
// and calls its exports through a proxy JNIEnv.
//
//   load         JNI_OnLoad with GetEnv refused and with each JNI call of the
//                load failed in turn: -1, the log line of the failed lookup
//   calls        for one member of every parameter layout of the catalog and a
//                set of argument layouts, every JNI call of the wrapper failed
//                in turn in every way JNI fails it, and every allocation of
//                the library failed in turn, on a pinning and on a copying VM
//   nesting      the same for arrays of pointers nested 60 and 70 deep and for
//                one that contains itself
//   order        the fields every object of a call has read and written, in
//                the order of its kind, for one member of every kind
//                sequence and each pointer layout
//   copy-back    what NPP writes behind array-backed buffers reaches Java, the
//                same array in two positions released in parameter order
//   completion   a completion that fails after NPP ran (an empty result
//                array, a null element NPP filled, a failed write-back):
//                the failure answer whatever NPP answered
//   heap         the native heap over millions of calls
//
// Usage: rararu_faults BUILD_DIR [--heap-calls N] [--only GROUP] [-- JVM options...]
// Ends with the line "N passed, N failed".
#include "expected_messages.h"
#include "harness.h"
#include "heap_tracker.h"
#include "jni_proxy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace rararu_test;

namespace {

// The status a wrapper must return when it ends in an exception. isFailureAnswer compares against
// this exact value, so it has to match what the library returns.
constexpr jint kInternalError = 0x10000001;
// It is neither 0 nor kInternalError, so a wrapper that returns a default 0 instead of passing on
// the NPP result fails isCleanAnswer.
constexpr jint kStatus = 7;  // what the stand-in answers: a warning, passed through unchanged

// Filled by main from the command line and read by runAll. An empty build is refused before the
// JVM is started, and an empty only selects all groups.
struct Options {
    std::string build;
    long heapCalls = 2000000;
    std::vector<std::string> jvmOptions;
    std::string only;  // run only the groups whose name contains this
};

struct Figures {
    long loadPoints = 0;
    long jniPoints = 0;
    long jniSurvived = 0;
    long absorbed = 0;   // faults after which the call still answered as without them
    std::map<std::string, long> absorbedBy;
    long allocPoints = 0;
    long allocSurvived = 0;
    long cleanRuns = 0;
    long wrapperCalls = 0;
    int layouts = 0;
    int wrappers = 0;
};

// One call of report is one test in the final line, however many problems it carries. The exit
// code of main depends on failed being 0.
struct Results {
    int passed = 0;
    int failed = 0;
    void report(const std::string& name, const std::vector<std::string>& problems)
    {
        if (problems.empty()) {
            passed++;
            return;
        }
        failed++;
        std::printf("FAILED %s\n", name.c_str());
        // The test is on the presence of the variable, so even an empty value lifts the limit.
        // Without it a check with 30 problems prints the first 12 and then "... 30 problems in
        // all".
        std::size_t shown = std::getenv("RARARU_FAULTS_ALL") ? problems.size() : 12;
        for (std::size_t i = 0; i < problems.size() && i < shown; i++) {
            std::printf("    %s\n", problems[i].c_str());
        }
        if (problems.size() > shown) {
            std::printf("    ... %zu problems in all\n", problems.size());
        }
        std::fflush(stdout);
    }
};

// Shared by all groups and owned by main, but used on the harness thread. env belongs to that
// thread. proxy is created once the JVM runs, wraps env and vm, and is destroyed at the end of
// runAll. anyClass is the same reference as java.pointerClass and needs no release of its own.
struct Context {
    Options options;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    Library lib;
    Java java;
    jclass anyClass = nullptr;  // the jclass argument of the exports (never used by them)
    std::unique_ptr<JniProxy> proxy;
    Figures figures;
    Results results;
};

// The exceptions the library raises, by class and message (a message ending
// is a shell pattern).
bool isFixedException(const std::string& cls, const std::string& message)
{
    namespace x = expected;
    const std::string npe = "java/lang/NullPointerException";
    const std::string iae = "java/lang/IllegalArgumentException";
    const std::string oom = "java/lang/OutOfMemoryError";
    static const std::pair<std::string, std::string> fixed[] = {
        {npe, x::nullParameter("*", "*")},
        {npe, x::kNullElement},
        {npe, x::kNullRow},
        {npe, x::kPointerToNull},
        {"java/lang/ArrayIndexOutOfBoundsException", x::kArrayTooShort},
        {iae, x::kNeitherDirectNorArray},
        {iae, x::kNoDirectAddress},
        {iae, x::kNestedTooDeeply},
        {iae, x::refusedParameter("*", x::kOffsetOutside, "*")},
        {iae, x::refusedParameter("*", x::kOffsetMisaligned, "*")},
        {iae, x::refusedParameter("*", x::kTooSmall, "*")},
        {oom, x::kNoBufferReference},
        {oom, x::kNoArrayReference},
        {oom, x::kNoGlobalReference},
        {oom, x::kNoPointerArray},
        {oom, x::kNoHold},
    };
    for (const auto& f : fixed) {
        if (cls == f.first && fnmatch(f.second.c_str(), message.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

// --- one run of a wrapper ------------------------------------------------------

struct Fault {
    // Both counts start at 1 and 0 switches the fault off, so a default Fault is a clean run. way
    // selects among the failureWays of the function and has no effect while jniCall is 0.
    long jniCall = 0;   // 0: none
    int way = 0;
    long allocation = 0;
};

// Everything a check needs is copied here, because the next run resets the proxy and the heap
// tracker and the local frame of this run is popped. answer.object is a dead reference once
// runOnce has returned; the checks read answered instead, and they read cls and message instead of
// the throwable.
struct Outcome {
    Answer answer;
    bool answered = false;     // typedpointer: a non-null object
    bool pending = false;
    std::string cls;
    std::string message;
    bool isInjected = false;   // the pending exception is the one the proxy raised
    bool jniFired = false;
    bool allocFired = false;
    int nppCalls = 0;
    long calls = 0;
    long allocations = 0;
    std::vector<JniProxy::Call> record;
    std::vector<std::string> problems;  // resources and rules
};

// Walks pointer arrays for addresses that belong to the call only.
void findCallLocalAddresses(Context& c, jobject pointer, int depth, std::vector<std::string>& problems)
{
    JNIEnv* env = c.env;
    if (pointer == nullptr || depth > 4 || !env->IsInstanceOf(pointer, c.java.pointerClass)) {
        return;
    }
    auto elements = static_cast<jobjectArray>(env->GetObjectField(pointer, c.java.pointers));
    if (elements == nullptr) {
        return;
    }
    for (jsize i = 0; i < env->GetArrayLength(elements); i++) {
        jobject e = env->GetObjectArrayElement(elements, i);
        if (e == nullptr) {
            continue;
        }
        auto v = static_cast<std::uint64_t>(env->GetLongField(e, c.java.nativePointer));
        if (v != 0 && (c.proxy->handedOut(v) || heap::allocatedSince(v))) {
            problems.push_back("element " + std::to_string(i) + " of an array of pointers received the call-local address 0x"
                + [&] { char b[32]; std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v)); return std::string(b); }());
        }
        findCallLocalAddresses(c, e, depth + 1, problems);
        env->DeleteLocalRef(e);
    }
    env->DeleteLocalRef(elements);
}

// What the completion of a call makes in the native method's frame, besides
// what the call keeps there: the references made and dropped one at a time
// (an element, a buffer, its array, an exception's class), and for each
// array of pointers the array read again for its write-back.
constexpr int kPassingLocals = 4;

struct RoomAtNpp {
    JniProxy* proxy = nullptr;
    bool seen = false;
    int room = 0;
};

void measureRoom(void* context)
{
    auto* r = static_cast<RoomAtNpp*>(context);
    r->seen = true;
    r->room = r->proxy->localRoom();
}

// The arguments that are arrays of pointers.
int pointerArrays(Context& c, const Arguments& args)
{
    JNIEnv* env = c.env;
    int n = 0;
    for (jobject p : args.pointerArgs) {
        if (p != nullptr && env->IsInstanceOf(p, c.java.pointerClass) && env->GetLongField(p, c.java.nativePointer) == 0) {
            jobject elements = env->GetObjectField(p, c.java.pointers);
            n += elements != nullptr ? 1 : 0;
            env->DeleteLocalRef(elements);
        }
    }
    return n;
}

// Prepare runs after the arguments are made, before the call; Inspect after it.
using Prepare = std::function<void(Arguments&)>;
using Inspect = std::function<void(Arguments&, Outcome&)>;

Outcome runOnce(Context& c, const Wrapper& w, Caller& caller, const Layout& layout, bool copying, const Fault& fault,
    bool keepRecord, const Prepare& prepare = {}, const Inspect& inspect = {})
{
    JNIEnv* env = c.env;
    JniProxy& proxy = *c.proxy;
    env->PushLocalFrame(1024);
    Arguments args = makeArguments(c.java, w, layout);
    c.lib.stubReset();
    c.lib.stubSetStatus(kStatus);
    // When NPP runs, what the call keeps in the native method's frame leaves
    // room for its completion (a test's own hook takes the place of this one).
    RoomAtNpp room;
    room.proxy = &proxy;
    int roomNeeded = kPassingLocals + pointerArrays(c, args);
    c.lib.stubDuringNextCall(&measureRoom, &room);
    if (prepare) {
        prepare(args);
    }
    int images = c.lib.stubLiveAllocations();
    proxy.reset();
    proxy.setCopying(copying);
    if (fault.jniCall != 0) {
        proxy.failCall(fault.jniCall, fault.way);
    }
    heap::reset();
    heap::failAllocation(fault.allocation);

    Outcome o;
    o.answer = caller.call(proxy.env(), c.anyClass, args);
    c.figures.wrapperCalls++;

    o.problems = proxy.violations();
    if (room.seen && room.room < roomNeeded) {
        o.problems.push_back("when NPP ran, the native method's frame had room for " + std::to_string(room.room)
            + " more local references, and the completion may make " + std::to_string(roomNeeded));
    }
    o.calls = proxy.calls();
    o.jniFired = proxy.failed();
    o.allocFired = heap::failed();
    o.allocations = heap::allocations();
    // An image that could not be handed to Java is given back with nppiFree:
    // only the wrapper's own NPP function counts.
    o.nppCalls = c.lib.callsOf(w.name);
    if (keepRecord) {
        o.record = proxy.record();
    }
    if (proxy.openGlobalRefs() != 0) {
        o.problems.push_back(std::to_string(proxy.openGlobalRefs()) + " global reference(s) not deleted");
    }
    if (proxy.openArrayHolds() != 0) {
        o.problems.push_back(std::to_string(proxy.openArrayHolds()) + " array hold(s) not released");
    }
    if (heap::live() != 0) {
        o.problems.push_back(std::to_string(heap::live()) + " native block(s) not freed");
    }
    if (env->ExceptionCheck()) {
        jthrowable t = env->ExceptionOccurred();
        env->ExceptionClear();
        o.pending = true;
        o.cls = c.java.className(t);
        o.message = c.java.message(t);
        o.isInjected = proxy.failureThrown() != nullptr && env->IsSameObject(t, proxy.failureThrown());
        env->DeleteLocalRef(t);
    }
    if (w.result == "typedpointer" && o.answer.object != nullptr) {
        o.answered = true;
        jlong image = env->GetLongField(o.answer.object, c.java.nativePointer);
        c.lib.nppiFree(reinterpret_cast<void*>(static_cast<std::uintptr_t>(image)));
    }
    if (c.lib.stubLiveAllocations() != images) {
        o.problems.push_back("the allocated image was neither handed to Java nor freed");
    }
    if (!o.pending) {
        for (jobject p : args.pointerArgs) {
            findCallLocalAddresses(c, p, 0, o.problems);
        }
    }
    if (inspect) {
        inspect(args, o);
    }
    env->PopLocalFrame(nullptr);
    return o;
}

// Says whether the returned value fits a call that ended in an exception. A wrapper with any other
// result kind has no value to judge, so it passes here and in isCleanAnswer, and the pending
// exception and the NPP call count decide.
bool isFailureAnswer(const Wrapper& w, const Outcome& o)
{
    if (w.result == "status") {
        return o.answer.status == kInternalError;
    }
    if (w.result == "typedpointer") {
        return !o.answered;
    }
    return true;
}

// Not the opposite of isFailureAnswer: a status of 0 satisfies neither, so a wrong value is caught
// whether or not an exception is pending.
bool isCleanAnswer(const Wrapper& w, const Outcome& o)
{
    if (w.result == "status") {
        return o.answer.status == kStatus;
    }
    if (w.result == "typedpointer") {
        return o.answered;
    }
    return true;
}

std::string hexText(jint v)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(v));
    return b;
}

std::string describeAnswer(const Wrapper& w, const Outcome& o)
{
    if (w.result == "status") {
        char b[32];
        std::snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(o.answer.status));
        return b;
    }
    if (w.result == "typedpointer") {
        return o.answered ? "a TypedPointer" : "null";
    }
    return "nothing";
}

// The exception a failure that raises none must end in: for a refused
// reference, the message of what it was to refer to (call: the failed call
// as the run without faults recorded it).
bool expectedForSilentFailure(const JniProxy::Call& call, const std::string& cls, const std::string& message,
    std::string* want)
{
    const char* oom = nullptr;
    switch (call.function) {
    case JniFunction::NewGlobalRef:
        oom = call.objectClass.rfind('[', 0) == 0 ? expected::kNoArrayReference
            : call.objectClass.rfind("java.nio.", 0) == 0 ? expected::kNoBufferReference
                                                          : expected::kNoGlobalReference;
        break;
    case JniFunction::GetPrimitiveArrayCritical:
        oom = expected::kNoHold;
        break;
    case JniFunction::GetDirectBufferAddress:
        *want = std::string("java/lang/IllegalArgumentException \"") + expected::kNoDirectAddress + "\"";
        return cls == "java/lang/IllegalArgumentException" && message == expected::kNoDirectAddress;
    default:
        *want = "one of the library's exceptions";
        return isFixedException(cls, message);
    }
    *want = std::string("java/lang/OutOfMemoryError \"") + oom + "\"";
    return cls == "java/lang/OutOfMemoryError" && message == oom;
}

std::vector<std::string> checkClean(const Wrapper& w, const Layout& layout, const Outcome& o)
{
    std::vector<std::string> p = o.problems;
    bool nulled = layout.nullAt >= 0;
    if (nulled) {
        std::string want = expected::nullParameter(w.params[static_cast<std::size_t>(layout.nullAt)].name, w.name);
        if (!o.pending || o.cls != "java/lang/NullPointerException" || o.message != want) {
            p.push_back("a null " + w.params[static_cast<std::size_t>(layout.nullAt)].name + " ends in " + (o.pending ? o.cls + " \"" + o.message + "\"" : "no exception"));
        }
        if (!isFailureAnswer(w, o) || o.nppCalls != 0) {
            p.push_back("a null argument answers " + describeAnswer(w, o) + " after " + std::to_string(o.nppCalls) + " NPP call(s)");
        }
        return p;
    }
    if (!layout.raisesClass.empty()) {
        if (!o.pending || o.cls != layout.raisesClass || o.message.rfind(layout.raisesMessage, 0) != 0) {
            p.push_back("the call without faults ends in " + (o.pending ? o.cls + " \"" + o.message + "\"" : "no exception")
                + ", want " + layout.raisesClass + " \"" + layout.raisesMessage + "...\"");
        }
        if (!isFailureAnswer(w, o) || o.nppCalls != 0) {
            p.push_back("the refused call answers " + describeAnswer(w, o) + " after " + std::to_string(o.nppCalls) + " NPP call(s)");
        }
        return p;
    }
    if (o.pending) {
        p.push_back("the call without faults raised " + o.cls + " \"" + o.message + "\"");
    }
    if (!isCleanAnswer(w, o)) {
        p.push_back("the call without faults answers " + describeAnswer(w, o));
    }
    if (o.nppCalls != 1) {
        p.push_back("the call without faults called NPP " + std::to_string(o.nppCalls) + " times");
    }
    return p;
}

// call: the failed JNI call as the run without faults recorded it (null for
// a failed allocation).
std::vector<std::string> checkFault(const Wrapper& w, const Outcome& o, const std::string& what,
    const JniProxy::Call* call, int way)
{
    bool jni = call != nullptr;
    JniFunction f = jni ? call->function : JniFunction::Count;
    std::vector<std::string> p;
    for (const std::string& s : o.problems) {
        p.push_back(what + ": " + s);
    }
    if (!(jni ? o.jniFired : o.allocFired)) {
        p.push_back(what + ": the failure did not happen (the call took another road than without faults)");
        return p;
    }
    if (o.nppCalls > 1) {
        p.push_back(what + ": NPP called " + std::to_string(o.nppCalls) + " times");
    }
    if (!o.pending) {
        if (!isCleanAnswer(w, o) || o.nppCalls != 1) {
            p.push_back(what + ": no exception pending, and the call answers " + describeAnswer(w, o) + " after "
                + std::to_string(o.nppCalls) + " NPP call(s)");
        }
        return p;
    }
    if (!isFailureAnswer(w, o)) {
        p.push_back(what + ": an exception is pending but the call answers " + describeAnswer(w, o));
    }
    const char* raised = jni ? failureException(f, way) : nullptr;
    std::string want;
    if (raised != nullptr) {
        if (!o.isInjected) {
            p.push_back(what + ": the pending exception is " + o.cls + " \"" + o.message + "\", not the one the failure raised ("
                + raised + ")");
        }
    } else if (!jni) {
        // the library's one allocation: the native array of an array of pointers
        if (o.cls != "java/lang/OutOfMemoryError" || o.message != expected::kNoPointerArray) {
            p.push_back(what + ": ends in " + o.cls + " \"" + o.message + "\", want java/lang/OutOfMemoryError \""
                + expected::kNoPointerArray + "\"");
        }
    } else if (!expectedForSilentFailure(*call, o.cls, o.message, &want)) {
        p.push_back(what + ": ends in " + o.cls + " \"" + o.message + "\", want " + want);
    }
    return p;
}

// Chooses the argument shapes for one wrapper: each kind of pointer by itself, a mixture, one
// array in several positions, and one null. Every layout is run by faultLoop on both VM kinds, so
// an entry added here multiplies the number of runs.
std::vector<Layout> layoutsFor(const Wrapper& w)
{
    using V = PointerVariant;
    std::vector<Layout> l;
    if (w.pointerCount() > 0) {
        l.push_back({"device", {V::Device}});
        l.push_back({"direct", {V::Direct}});
        l.push_back({"array", {V::ArrayBacked}});
        l.push_back({"pointers", {V::PointerArray}});
        l.push_back({"mixed", {V::ArrayBacked, V::PointerArray, V::Direct, V::NotAPointer, V::Empty, V::Device}});
        // Sharing takes at least two pointer parameters; with one it would repeat the "array"
        // layout.
        if (w.pointerCount() > 1) {
            Layout s{"shared", {V::ArrayBacked}};
            s.shared = true;
            l.push_back(s);
        }
    } else {
        l.push_back({"values", {V::Device}});
    }
    // One null is tried, at the first parameter that is tested for it, so a wrapper with five such
    // parameters still gets a single null layout.
    for (std::size_t i = 0; i < w.params.size(); i++) {
        if (w.params[i].nullTested()) {
            Layout n{"null " + w.params[i].name, {V::Device}};
            n.nullAt = static_cast<int>(i);
            l.push_back(n);
            break;
        }
    }
    return l;
}

// --- calls: every JNI call and every allocation failed in turn --------------------------

void faultLoop(Context& c, const Wrapper& w, Caller& caller, const Layout& layout, bool copying)
{
    std::string name = w.name + " [" + layout.name + ", " + (copying ? "copying" : "pinning") + " VM]";
    Outcome clean = runOnce(c, w, caller, layout, copying, Fault{}, true);
    c.figures.cleanRuns++;
    std::vector<std::string> problems = checkClean(w, layout, clean);
    if (!problems.empty()) {
        c.results.report(name, problems);
        return;
    }
    for (std::size_t k = 1; k <= clean.record.size(); k++) {
        JniFunction f = clean.record[k - 1].function;
        for (int way = 0; way < failureWays(f); way++) {
            Fault fault;
            fault.jniCall = static_cast<long>(k);
            fault.way = way;
            Outcome o = runOnce(c, w, caller, layout, copying, fault, false);
            std::string what = "JNI call " + std::to_string(k) + " (" + jniFunctionName(f) + ", "
                + (failureException(f, way) ? failureException(f, way) : "no exception") + ")";
            std::vector<std::string> p = checkFault(w, o, what, &clean.record[k - 1], way);
            c.figures.jniPoints++;
            if (p.empty()) {
                c.figures.jniSurvived++;
                if (!o.pending) {
                    c.figures.absorbed++;
                    c.figures.absorbedBy[jniFunctionName(f)]++;
                }
            }
            problems.insert(problems.end(), p.begin(), p.end());
        }
    }
    for (long k = 1; k <= clean.allocations; k++) {
        Fault fault;
        fault.allocation = k;
        Outcome o = runOnce(c, w, caller, layout, copying, fault, false);
        std::vector<std::string> p = checkFault(w, o, "allocation " + std::to_string(k), nullptr, 0);
        c.figures.allocPoints++;
        if (p.empty()) {
            c.figures.allocSurvived++;
            if (!o.pending) {
                c.figures.absorbed++;
                c.figures.absorbedBy["allocation"]++;
            }
        }
        problems.insert(problems.end(), p.begin(), p.end());
    }
    c.results.report(name, problems);
}

// --- field order: what each object of a call reads and writes, in order -----------------

// One clean call per member and pointer layout, with the proxy naming what
// each JNI call acts on (the library was loaded through it): the accesses
// of every object the call reaches, each against the order the library
// fixes for its kind. An object is followed from the arguments through the
// references the calls answer: the field that held it ("pSrc.pointers"),
// the element ("pSrc.pointers[2]"), a global or local reference made of it.
// An access is a field read ("width"), a field set ("re="), the
// pelora/Pointer test ("is pelora/Pointer") or an element visited ("[2]");
// a field read again at once counts once (the order is checked here, the
// number of calls by the benchmark).
using Accesses = std::vector<std::string>;

struct OrderExpectation {
    std::map<std::string, Accesses> want;      // by path
    std::map<std::string, std::string> kind;   // the category of each path
    std::map<jobject, std::string> roots;      // the arguments' references and their parameters' names
};

struct OrderFigures {
    std::map<std::string, long> objects;       // by category
    std::map<std::string, std::set<std::string>> layouts;
    std::map<std::string, std::vector<std::string>> problems;
    std::vector<std::string> unclean;  // calls that did not answer as they do without faults
    long calls = 0;
};

std::string indexed(const std::string& path, long i)
{
    return path + "[" + std::to_string(i) + "]";
}

Accesses visits(long n, int times)
{
    Accesses a;
    for (int t = 0; t < times; t++) {
        for (long i = 0; i < n; i++) {
            a.push_back(indexed("", i));
        }
    }
    return a;
}

// A pointer object as it is before the call: what the library reads of it
// and, for an element of an array of pointers, what the release writes back.
void expectPointer(Context& c, jobject o, const std::string& path, bool element, OrderExpectation& x)
{
    JNIEnv* env = c.env;
    Accesses a{"is pelora/Pointer", "nativePointer"};
    bool isPointer = env->IsInstanceOf(o, c.java.pointerClass);
    // the release writes back an element's address unless it is the call's
    // own (a held array, a nested array's native array)
    bool ownAddress = false;
    if (isPointer && env->GetLongField(o, c.java.nativePointer) == 0) {
        a.push_back("pointers");
        auto elements = static_cast<jobjectArray>(env->GetObjectField(o, c.java.pointers));
        if (elements != nullptr) {
            for (jsize i = 0; i < env->GetArrayLength(elements); i++) {
                jobject e = env->GetObjectArrayElement(elements, i);
                if (e != nullptr) {
                    expectPointer(c, e, indexed(path + ".pointers", i), true, x);
                }
                env->DeleteLocalRef(e);
            }
            a.push_back("byteOffset");
            a.push_back("pointers");
            ownAddress = true;
        } else {
            a.push_back("buffer");
            jobject buffer = env->GetObjectField(o, c.java.buffer);
            if (buffer != nullptr) {
                a.push_back("byteOffset");
                ownAddress = env->GetDirectBufferAddress(buffer) == nullptr;
            }
            env->DeleteLocalRef(buffer);
        }
        env->DeleteLocalRef(elements);
    } else if (isPointer) {
        a.push_back("byteOffset");
    }
    if (element && !ownAddress) {
        a.push_back("nativePointer=");
        a.push_back("is pelora/Pointer");
        if (isPointer) {
            a.push_back("byteOffset=");
        }
    }
    x.want[path] = a;
    x.kind[path] = "pointer";
}

// The expected accesses of one argument o of parameter p, by its path.
using Want = std::function<void(const std::string& path, Accesses a)>;
using OrderExpecter = void (*)(Context& c, const Param& p, jobject o, const Want& want, OrderExpectation& x);

// The order of each kind whose arguments are objects, and how an argument's
// expectation is made: every kind of the catalog that is not a scalar has
// one (checkKinds), and each reports one line.
struct FieldOrder {
    const char* kind;
    const char* order;
    OrderExpecter expect;
};

const FieldOrder kFieldOrders[] = {
    {"size", "NppiSize: width, height",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) { want(p.name, {"width", "height"}); }},
    {"point", "NppiPoint: x, y",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) { want(p.name, {"x", "y"}); }},
    {"rect", "NppiRect: x, y, width, height",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) {
            want(p.name, {"x", "y", "width", "height"});
        }},
    {"complex", "complex constants: re, im, then set re, im",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) {
            want(p.name, {"re", "im", "re=", "im="});
        }},
    {"complexes", "complex arrays: the elements in index order, each re then im, then each set re then im",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) {
            int n = p.counts[0];
            want(p.name, visits(n, 2));
            for (int k = 0; k <= n; k++) {
                want(indexed(p.name, k), k < n ? Accesses{"re", "im", "re=", "im="} : Accesses{});
            }
        }},
    {"pointers", "plane arrays: the elements in index order, each nativePointer, the pelora/Pointer test, "
                 "byteOffset for a pelora/Pointer",
        [](Context& c, const Param& p, jobject o, const Want& want, OrderExpectation&) {
            JNIEnv* env = c.env;
            int n = p.counts[0];
            want(p.name, visits(n, 1));
            auto array = static_cast<jobjectArray>(o);
            for (int k = 0; k <= n; k++) {
                jobject e = env->GetObjectArrayElement(array, k);
                Accesses a;
                if (k < n) {
                    a = {"nativePointer", "is pelora/Pointer"};
                    if (env->IsInstanceOf(e, c.java.pointerClass)) {
                        a.push_back("byteOffset");
                    }
                }
                want(indexed(p.name, k), a);
                env->DeleteLocalRef(e);
            }
        }},
    {"matrix", "matrices: the rows in index order, read, then written back",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) {
            want(p.name, visits(p.counts[0], 2));
        }},
    {"values", "value arrays: no field read, no element visited",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) { want(p.name, {}); }},
    {"result", "result arrays: no field read, no element visited",
        [](Context&, const Param& p, jobject, const Want& want, OrderExpectation&) { want(p.name, {}); }},
    {"pointer", "pointers: the pelora/Pointer test, nativePointer, pointers, buffer, byteOffset as far as "
                "the object holds them; an element of an array of pointers then set nativePointer, tested, set "
                "byteOffset",
        [](Context& c, const Param& p, jobject o, const Want&, OrderExpectation& x) {
            expectPointer(c, o, p.name, false, x);
        }},
};

const FieldOrder* fieldOrderOf(const std::string& kind)
{
    for (const FieldOrder& k : kFieldOrders) {
        if (kind == k.kind) {
            return &k;
        }
    }
    return nullptr;
}

void expectArguments(Context& c, const Wrapper& w, Arguments& args, OrderExpectation& x)
{
    for (std::size_t i = 0; i < w.params.size(); i++) {
        const Param& p = w.params[i];
        auto o = static_cast<jobject>(args.values[i].p);
        if (!p.nullTested() || o == nullptr) {
            continue;
        }
        x.roots[o] = p.name;
        Want want = [&](const std::string& path, Accesses a) {
            x.want[path] = std::move(a);
            x.kind[path] = p.kind;
        };
        fieldOrderOf(p.kind)->expect(c, p, o, want, x);
    }
}

// Every kind of the catalog has its argument maker and, unless it is a
// scalar, its field order: a kind added without them is refused before any
// call is made.
std::vector<std::string> checkKinds(const std::map<std::string, bool>& kinds)
{
    std::vector<std::string> problems;
    for (const auto& k : kinds) {
        if (!makesKind(k.first)) {
            problems.push_back("the kind '" + k.first + "' has no argument maker (tests/harness/harness.cpp)");
        }
        if (!k.second && fieldOrderOf(k.first) == nullptr) {
            problems.push_back("the kind '" + k.first + "' has no field order (tests/harness/faults.cpp)");
        }
    }
    return problems;
}

bool isFieldAccess(JniFunction f, bool* sets)
{
    std::string n = jniFunctionName(f);
    *sets = n[0] == 'S';
    return n.size() > 8 && (n.compare(0, 3, "Get") == 0 || n.compare(0, 3, "Set") == 0)
        && n.compare(n.size() - 5, 5, "Field") == 0;
}

// The accesses of every object followed, by path.
std::map<std::string, Accesses> observedAccesses(const std::vector<JniProxy::Call>& record,
    const std::map<jobject, std::string>& roots)
{
    std::map<jobject, std::string> path = roots;
    std::map<std::string, Accesses> seen;
    for (const JniProxy::Call& call : record) {
        auto at = call.object != nullptr ? path.find(call.object) : path.end();
        std::string of = at != path.end() ? at->second : "";
        std::string answered;
        bool sets = false;
        if (!of.empty() && isFieldAccess(call.function, &sets)) {
            std::size_t dot = call.target.rfind('.');
            std::string field = call.target.find('|') == std::string::npos && dot != std::string::npos
                ? call.target.substr(dot + 1) : call.target;
            Accesses& a = seen[of];
            if (sets) {
                a.push_back(field + "=");
            } else if (a.empty() || a.back() != field) {
                a.push_back(field);
            }
            if (call.function == JniFunction::GetObjectField) {
                answered = of + "." + field;
            }
        } else if (!of.empty() && call.function == JniFunction::IsInstanceOf) {
            seen[of].push_back("is " + call.target);
        } else if (!of.empty() && call.function == JniFunction::GetObjectArrayElement) {
            seen[of].push_back(indexed("", call.index));
            answered = indexed(of, call.index);
        } else if (!of.empty() && (call.function == JniFunction::NewGlobalRef
                                      || call.function == JniFunction::NewLocalRef
                                      || call.function == JniFunction::NewWeakGlobalRef)) {
            answered = of;
        }
        if (call.answer != nullptr) {
            if (answered.empty()) {
                path.erase(call.answer);  // an object not followed (or a reference number used again)
            } else {
                path[call.answer] = answered;
            }
        }
    }
    return seen;
}

std::string listed(const Accesses& a)
{
    std::string s;
    for (const std::string& e : a) {
        s += (s.empty() ? "" : ", ") + e;
    }
    return s.empty() ? "nothing" : s;
}

void fieldOrder(Context& c, const std::vector<const Wrapper*>& reps, OrderFigures& figures)
{
    static const char* const layouts[] = {"device", "direct", "array", "pointers", "mixed", "values"};
    for (const Wrapper* w : reps) {
        Caller caller(*w, c.lib.wrapper(*w));
        if (!caller.ok()) {
            continue;
        }
        for (const Layout& layout : layoutsFor(*w)) {
            if (std::find(std::begin(layouts), std::end(layouts), layout.name) == std::end(layouts)) {
                continue;
            }
            OrderExpectation x;
            std::string name = w->name + " [" + layout.name + "]";
            Outcome o = runOnce(c, *w, caller, layout, false, Fault{}, true,
                [&](Arguments& a) { expectArguments(c, *w, a, x); },
                [&](Arguments&, Outcome& out) {
                    std::map<std::string, Accesses> seen = observedAccesses(out.record, x.roots);
                    for (const auto& e : x.want) {
                        const std::string& kind = x.kind[e.first];
                        figures.objects[kind]++;
                        figures.layouts[kind].insert(w->parameterLayout());
                        const Accesses& got = seen[e.first];
                        if (got != e.second) {
                            figures.problems[kind].push_back(name + " " + e.first + ": " + listed(got) + "; want "
                                + listed(e.second));
                        }
                    }
                });
            figures.calls++;
            for (const std::string& s : checkClean(*w, layout, o)) {
                figures.unclean.push_back(name + ": " + s);
            }
        }
    }
}

void reportFieldOrder(Context& c, const OrderFigures& figures)
{
    long objects = 0;
    for (const auto& k : figures.objects) {
        objects += k.second;
    }
    std::printf("field order: %ld objects in %ld calls of %d parameter layouts\n", objects, figures.calls,
        c.figures.layouts);
    for (const FieldOrder& k : kFieldOrders) {
        auto n = figures.objects.find(k.kind);
        auto s = figures.layouts.find(k.kind);
        auto p = figures.problems.find(k.kind);
        std::vector<std::string> problems = p != figures.problems.end() ? p->second : std::vector<std::string>{};
        long count = n != figures.objects.end() ? n->second : 0;
        if (count == 0) {
            problems.push_back("no member of the catalog has one: nothing was checked");
        }
        std::string name = std::string("field order [") + k.order + "]";
        if (problems.empty()) {
            std::printf("ok     %s: %ld objects, %zu parameter layouts\n", name.c_str(), count, s->second.size());
        }
        c.results.report(name, problems);
    }
    if (!figures.unclean.empty()) {
        c.results.report("field order [the calls answer as without faults]", figures.unclean);
    }
}

// --- copy-back: array-backed buffers written by NPP ----------------------------------

const unsigned char kMarker[8] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

// Two floats cover the 8 bytes of the marker, so the array must be a float array of at least 2
// elements. They are compared as raw bytes, which avoids the rules of float comparison.
bool startsWithMarker(JNIEnv* env, jobject array)
{
    jbyte b[8];
    auto a = static_cast<jfloatArray>(array);
    env->GetFloatArrayRegion(a, 0, 2, reinterpret_cast<jfloat*>(b));
    return std::memcmp(b, kMarker, 8) == 0;
}

void copyBack(Context& c, const Wrapper& w, Caller& caller)
{
    std::vector<int> positions;
    for (std::size_t i = 0; i < w.params.size(); i++) {
        if (w.params[i].kind == "pointer") {
            positions.push_back(static_cast<int>(i));
        }
    }
    if (positions.empty()) {
        return;
    }
    std::vector<std::string> problems;
    for (bool copying : {false, true}) {
        const char* vm = copying ? "copying VM" : "pinning VM";
        // Distinct arrays: what NPP writes behind one position reaches that array only.
        Layout distinct{"array", {PointerVariant::ArrayBacked}};
        for (std::size_t at = 0; at < positions.size(); at++) {
            Outcome o = runOnce(c, w, caller, distinct, copying, Fault{}, false,
                [&](Arguments&) { c.lib.stubPoke(positions[at], 0, kMarker, 8); },
                [&](Arguments& a, Outcome& out) {
                    for (std::size_t j = 0; j < a.arrays.size() && j < positions.size(); j++) {
                        if (startsWithMarker(c.env, a.arrays[j]) != (j == at)) {
                            out.problems.push_back(std::string(vm) + ": NPP wrote behind " + w.params[static_cast<std::size_t>(positions[at])].name
                                + (j == at ? ", and its array does not hold it" : ", and the array of " + w.params[static_cast<std::size_t>(positions[j])].name + " holds it"));
                        }
                    }
                });
            problems.insert(problems.end(), o.problems.begin(), o.problems.end());
        }
        if (!copying || positions.size() < 2) {
            continue;
        }
        // One array in every position, each position its own copy: the copies
        // are released in parameter order, so the last position's copy wins.
        Layout shared{"shared", {PointerVariant::ArrayBacked}};
        shared.shared = true;
        for (std::size_t at = 0; at < positions.size(); at++) {
            Outcome o = runOnce(c, w, caller, shared, copying, Fault{}, false,
                [&](Arguments&) { c.lib.stubPoke(positions[at], 0, kMarker, 8); },
                [&](Arguments& a, Outcome& out) {
                    bool last = at + 1 == positions.size();
                    if (a.arrays.empty() || startsWithMarker(c.env, a.arrays[0]) != last) {
                        out.problems.push_back(std::string(vm) + ", one array in every position: NPP wrote behind "
                            + w.params[static_cast<std::size_t>(positions[at])].name
                            + (last ? ", the last position, and the array does not hold it"
                                    : ", and a later position's copy did not overwrite it (release out of parameter order)"));
                    }
                });
            problems.insert(problems.end(), o.problems.begin(), o.problems.end());
        }
    }
    c.results.report(w.name + " [copy-back]", problems);
}

// --- completion: a step after NPP that fails ---------------------------------------------

// A completion that fails after NPP ran makes the call answer the failure,
// whatever NPP answered, with the completion's exception pending and
// everything released: a result array without element 0, a null element of
// an array of pointers into whose entry NPP wrote an address, and a complex
// array whose write-back finds a null element (Java code nulled it while NPP
// ran).
struct NullElement {
    JNIEnv* env;
    jobjectArray array;
    jsize index;
};

void nullTheElement(void* context)
{
    auto* n = static_cast<NullElement*>(context);
    n->env->SetObjectArrayElement(n->array, n->index, nullptr);
}

void completion(Context& c, const std::vector<const Wrapper*>& reps)
{
    // NPP's answers: a warning, an error, success; none of them may come back
    static const jint statuses[] = {kStatus, -1003, 0};
    struct Case {
        const char* name;
        const char* cls;
        const char* message;
        int ran = 0;
        std::vector<std::string> problems;
    };
    Case empty{"an empty result array", "java/lang/ArrayIndexOutOfBoundsException", expected::kArrayTooShort};
    Case filled{"a null element of an array of pointers that NPP filled", "java/lang/NullPointerException",
        expected::kPointerToNull};
    Case nulled{"a complex array whose write-back finds a null element", "java/lang/NullPointerException",
        expected::kNullElement};

    auto check = [&](Case& k, const Wrapper& w, Caller& caller, const Layout& layout, const Prepare& prepare) {
        for (bool copying : {false, true}) {
            for (jint status : statuses) {
                Outcome o = runOnce(c, w, caller, layout, copying, Fault{}, false, [&](Arguments& a) {
                    c.lib.stubSetStatus(status);
                    prepare(a);
                });
                k.ran++;
                std::string what = w.name + " [" + layout.name + ", " + (copying ? "copying" : "pinning")
                    + " VM, NPP answers " + hexText(status) + "]: ";
                for (const std::string& s : o.problems) {
                    k.problems.push_back(what + s);
                }
                if (o.nppCalls != 1) {
                    k.problems.push_back(what + "NPP called " + std::to_string(o.nppCalls) + " times, want once");
                }
                if (!o.pending || o.cls != k.cls || o.message != k.message) {
                    k.problems.push_back(what + "ends in " + (o.pending ? o.cls + " \"" + o.message + "\"" : "no exception")
                        + ", want " + k.cls + " \"" + k.message + "\"");
                }
                if (!isFailureAnswer(w, o)) {
                    k.problems.push_back(what + "answers " + describeAnswer(w, o) + ", want "
                        + (w.result == "status" ? "0x10000001" : "null"));
                }
            }
        }
    };

    for (const Wrapper* w : reps) {
        Caller caller(*w, c.lib.wrapper(*w));
        if (!caller.ok()) {
            continue;
        }
        Layout device{"device", {PointerVariant::Device}};
        for (std::size_t i = 0; i < w->params.size(); i++) {
            const Param& p = w->params[i];
            if (p.kind == "result") {
                check(empty, *w, caller, device, [&](Arguments& a) {
                    JNIEnv* env = c.env;
                    const std::string& t = p.javaType;
                    jarray none = t == "int[]" ? static_cast<jarray>(env->NewIntArray(0))
                        : t == "long[]" ? static_cast<jarray>(env->NewLongArray(0)) : env->NewDoubleArray(0);
                    a.values[i].p = none;
                });
            }
            if (p.kind == "complexes") {
                check(nulled, *w, caller, device, [&](Arguments& a) {
                    static NullElement n;
                    n = {c.env, static_cast<jobjectArray>(a.values[i].p), static_cast<jsize>(p.counts[0] - 1)};
                    c.lib.stubDuringNextCall(&nullTheElement, &n);
                });
            }
        }
        // The first pointer holds an array of pointers whose entry 2 is null;
        // NPP writes an address there.
        for (std::size_t i = 0; i < w->params.size(); i++) {
            if (w->params[i].kind != "pointer") {
                continue;
            }
            Layout first{"first pointer an array of pointers", {PointerVariant::PointerArray}};
            first.cycle.resize(static_cast<std::size_t>(w->pointerCount()), PointerVariant::Device);
            check(filled, *w, caller, first, [&](Arguments&) {
                const std::uint64_t address = 0x5eed0000;
                unsigned char b[8];
                std::memcpy(b, &address, 8);
                c.lib.stubPoke(static_cast<int>(i), 16, b, 8);
            });
            break;
        }
    }
    for (Case* k : {&empty, &filled, &nulled}) {
        if (k->ran == 0) {
            k->problems.push_back("no wrapper of the catalog has it: nothing ran");
        }
        std::printf("completion: %s, %d calls\n", k->name, k->ran);
        c.results.report(std::string("completion [") + k->name + "]", k->problems);
    }
}

// --- load --------------------------------------------------------------------------------

std::string captureStdout(const std::function<void()>& f)
{
    // Text of the harness still in the stdio buffer has to leave before descriptor 1 is
    // redirected, or it would land in the temporary file and be taken for output of f.
    std::fflush(stdout);
    char path[] = "/tmp/rararu-faults-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    f();
    // The mirror of the first flush: what f printed may still be in the buffer and must reach the
    // file before the real stdout is put back.
    std::fflush(stdout);
    // The swap is made on the descriptor, so output that bypasses stdio is caught as well. Until
    // this line nothing the harness prints reaches the user.
    dup2(saved, 1);
    close(saved);
    std::string out;
    // fd and the redirected descriptor share one file offset, which stands at the end after the
    // writes. Without the seek the read loop would find nothing.
    lseek(fd, 0, SEEK_SET);
    char b[4096];
    for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) {
        out.append(b, static_cast<std::size_t>(n));
    }
    close(fd);
    unlink(path);
    return out;
}

// Every lookup of the load, in order: class; then its members (M method,
// F field) with their signatures; G the global reference to the class.
const char* const kLoadLookups[] = {
    "java/lang/String", "M getBytes ()[B",
    "java/lang/Object", "M getClass ()Ljava/lang/Class;",
    "java/lang/Class", "M getComponentType ()Ljava/lang/Class;", "M newInstance ()Ljava/lang/Object;",
    "java/nio/Buffer", "M isDirect ()Z", "M hasArray ()Z", "M array ()Ljava/lang/Object;",
    "pelora/NativePointerObject", "F nativePointer J",
    "pelora/Pointer", "G", "F buffer Ljava/nio/Buffer;", "F pointers [Lpelora/NativePointerObject;", "F byteOffset J",
    "pelora/tavic/TypedPointer", "M <init> ()V", "G",
    "pelora/cuComplex", "F x F", "F y F",
    "pelora/cuDoubleComplex", "F x D", "F y D",
    "pelora/tavic/NppiPoint", "F x I", "F y I",
    "pelora/tavic/NppiSize", "F width I", "F height I",
    "pelora/tavic/NppiRect", "F x I", "F y I", "F width I", "F height I",
    "pelora/tavic/types/Npp16sc", "F re S", "F im S",
    "pelora/tavic/types/Npp32sc", "F re I", "F im I",
    "pelora/tavic/types/Npp64sc", "F re J", "F im J",
    "pelora/tavic/types/Npp32fc", "F re F", "F im F",
    "pelora/tavic/types/Npp64fc", "F re D", "F im D",
    "java/nio/ByteBuffer", "G", "java/nio/FloatBuffer", "G", "java/nio/IntBuffer", "G",
    "java/nio/ShortBuffer", "G", "java/nio/CharBuffer", "G", "java/nio/DoubleBuffer", "G",
    "java/nio/LongBuffer", "G",
};

// Turns a recorded call into the notation of kLoadLookups. An empty string marks a call that is no
// lookup, which lets load compare the lookups while ignoring other JNI calls between them.
std::string lookupText(const JniProxy::Call& call)
{
    switch (call.function) {
    case JniFunction::FindClass: return call.name;
    case JniFunction::GetMethodID: return "M " + call.name + " " + call.signature;
    case JniFunction::GetFieldID: return "F " + call.name + " " + call.signature;
    case JniFunction::NewGlobalRef: return "G";
    default: return "";
    }
}

// The line the load prints when call k of the clean load fails.
std::string expectedLoadLine(const std::vector<JniProxy::Call>& record, std::size_t k)
{
    // k counts from 0 here, as an index into the record, while the proxy counts its calls from 1.
    const JniProxy::Call& call = record[k];
    switch (call.function) {
    case JniFunction::FindClass: return "Failed to access class '" + call.name + "'\n";
    case JniFunction::GetMethodID: return "Failed to access method '" + call.name + "'\n";
    case JniFunction::GetFieldID: return "Failed to access field '" + call.name + "'\n";
    case JniFunction::NewGlobalRef:
        // A global reference carries no name, so the class is taken from the nearest FindClass
        // before it. The loop tests i and then decrements it, so it visits k - 1 down to 0 without
        // wrapping the unsigned index. For pelora/Pointer, whose reference is also made during the
        // load, no line is expected.
        for (std::size_t i = k; i-- > 0;) {
            if (record[i].function == JniFunction::FindClass) {
                return record[i].name == "pelora/tavic/TypedPointer" || record[i].name.rfind("java/nio/", 0) == 0
                    ? "Failed to create reference to class " + record[i].name + "\n" : "";
            }
        }
        return "";
    default:
        return "?";
    }
}

void load(Context& c)
{
    JniProxy& proxy = *c.proxy;
    JNIEnv* env = c.env;
    c.lib.setLogLevel(env, nullptr, 1);
    auto onLoad = [&](jint* answer) {
        return captureStdout([&] { *answer = c.lib.onLoad(proxy.vm(), nullptr); });
    };
    auto takePending = [&](bool* injected) {
        bool pending = env->ExceptionCheck();
        if (pending) {
            jthrowable t = env->ExceptionOccurred();
            env->ExceptionClear();
            *injected = proxy.failureThrown() != nullptr && env->IsSameObject(t, proxy.failureThrown());
            env->DeleteLocalRef(t);
        }
        return pending;
    };

    // GetEnv refused: -1, nothing printed, no JNI call.
    {
        std::vector<std::string> p;
        proxy.reset();
        proxy.failGetEnv(JNI_EVERSION);
        jint r = 0;
        std::string out = onLoad(&r);
        if (r != -1) p.push_back("answers " + std::to_string(r));
        if (!out.empty()) p.push_back("prints \"" + out + "\"");
        if (proxy.calls() != 0) p.push_back("makes " + std::to_string(proxy.calls()) + " JNI calls");
        if (proxy.askedVersion() != JNI_VERSION_1_4) p.push_back("asks GetEnv for JNI " + hexText(proxy.askedVersion()) + ", want 0x10004");
        c.results.report("load [GetEnv refused]", p);
    }

    // The environment is asked for with JNI 1.4, and the load answers 1.4.
    {
        std::vector<std::string> p;
        proxy.reset();
        jint r = 0;
        onLoad(&r);
        if (proxy.askedVersion() != JNI_VERSION_1_4) {
            p.push_back("asks GetEnv for JNI " + hexText(proxy.askedVersion()) + ", want 0x10004 (JNI_VERSION_1_4)");
        }
        if (r != JNI_VERSION_1_4) p.push_back("answers " + hexText(r) + ", want 0x10004 (JNI_VERSION_1_4)");
        bool injected = false;
        takePending(&injected);
        c.results.report("load [GetEnv asked for JNI 1.4, 1.4 answered]", p);
    }

    // The clean load: every lookup of the table, in order, nothing printed.
    proxy.reset();
    jint r = 0;
    std::string out = onLoad(&r);
    std::vector<JniProxy::Call> record = proxy.record();
    {
        std::vector<std::string> p = proxy.violations();
        if (r != JNI_VERSION_1_4) p.push_back("answers " + std::to_string(r));
        if (!out.empty()) p.push_back("prints \"" + out + "\"");
        std::vector<std::string> seen;
        for (const auto& call : record) {
            std::string t = lookupText(call);
            if (!t.empty()) seen.push_back(t);
        }
        std::vector<std::string> want(std::begin(kLoadLookups), std::end(kLoadLookups));
        if (seen != want) {
            for (std::size_t i = 0; i < std::max(seen.size(), want.size()); i++) {
                std::string s = i < seen.size() ? seen[i] : "(nothing)";
                std::string w = i < want.size() ? want[i] : "(nothing)";
                if (s != w) {
                    p.push_back("lookup " + std::to_string(i + 1) + " is " + s + ", want " + w);
                    break;
                }
            }
        }
        bool injected = false;
        if (takePending(&injected)) p.push_back("an exception is pending");
        c.results.report("load [all lookups]", p);
    }

    // Each JNI call of the load failed in turn.
    std::vector<std::string> p;
    for (std::size_t k = 0; k < record.size(); k++) {
        JniFunction f = record[k].function;
        for (int way = 0; way < failureWays(f); way++) {
            proxy.reset();
            proxy.failCall(static_cast<long>(k + 1), way);
            jint answer = 0;
            std::string printed = onLoad(&answer);
            std::string what = "call " + std::to_string(k + 1) + " (" + jniFunctionName(f) + " " + record[k].name + ", "
                + (failureException(f, way) ? failureException(f, way) : "no exception") + ")";
            c.figures.loadPoints++;
            std::vector<std::string> q;
            for (const std::string& v : proxy.violations()) q.push_back(what + ": " + v);
            if (answer != -1) q.push_back(what + ": answers " + std::to_string(answer));
            std::string want = expectedLoadLine(record, k);
            if (printed != want) q.push_back(what + ": prints \"" + printed + "\", want \"" + want + "\"");
            for (std::size_t i = k + 1; i < proxy.record().size(); i++) {
                if (!lookupText(proxy.record()[i]).empty()) {
                    q.push_back(what + ": the load went on with " + jniFunctionName(proxy.record()[i].function));
                    break;
                }
            }
            bool injected = false;
            bool pending = takePending(&injected);
            if (failureException(f, way) != nullptr && !(pending && injected)) {
                q.push_back(what + ": the exception of the failed lookup is not left pending");
            }
            if (failureException(f, way) == nullptr && pending) {
                q.push_back(what + ": an exception is pending although the failure raised none");
            }
            p.insert(p.end(), q.begin(), q.end());
        }
    }
    c.results.report("load [each JNI call failed in turn]", p);

    // Leave the library loaded for good.
    proxy.reset();
    out = onLoad(&r);
    if (r != JNI_VERSION_1_4) {
        c.results.report("load [again]", {"the last load answers " + std::to_string(r)});
    }
}

// --- heap ---------------------------------------------------------------------------------

long residentKiB()
{
    // The second number of statm is the resident size in pages. With 4096-byte pages, 1000 pages
    // give 4000 KiB. If the file cannot be read the result is 0.
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Repeats prepared calls until memory growth per call would show. The wrappers get the real
// environment here instead of the proxy, whose record would itself grow with the calls. Arguments
// are built once beforehand, so building them does not enter the measurement.
void heapFlat(Context& c, const std::vector<const Wrapper*>& reps)
{
    JNIEnv* env = c.env;
    c.lib.stubReset();
    c.lib.stubSetQuiet(1);
    c.lib.stubSetStatus(kStatus);
    env->PushLocalFrame(4096);
    // Owns its Caller, so it can be moved into the vector but not copied. After preparation the
    // references in args are global ones.
    struct Prepared {
        const Wrapper* w;
        std::unique_ptr<Caller> caller;
        Arguments args;
    };
    std::vector<Prepared> calls;
    using V = PointerVariant;
    Layout pointers{"pointers", {V::PointerArray}};
    Layout mixed{"mixed", {V::ArrayBacked, V::PointerArray, V::Direct, V::NotAPointer, V::Empty, V::Device}};
    // The arguments are held by global references: with many local
    // references live, a checking JVM spends its time counting them.
    std::vector<jobject> globals;
    for (const Wrapper* w : reps) {
        // Two argument sets per wrapper with pointers. For one without pointers both layouts would
        // give the same call, so the loop leaves after the first.
        for (const Layout* l : {&pointers, &mixed}) {
            // Holds the local references made while building one set; they are dropped once the
            // needed ones have become global.
            env->PushLocalFrame(256);
            Prepared p{w, std::make_unique<Caller>(*w, c.lib.wrapper(*w)), makeArguments(c.java, *w, *l)};
            for (std::size_t i = 0; i < w->params.size(); i++) {
                // Restricts the promotion to reference parameters: the value of a primitive
                // parameter is no object and must not be given to NewGlobalRef. Null references
                // stay null.
                if (w->params[i].nullTested() && p.args.values[i].p != nullptr) {
                    p.args.values[i].p = env->NewGlobalRef(static_cast<jobject>(p.args.values[i].p));
                    globals.push_back(static_cast<jobject>(p.args.values[i].p));
                }
            }
            // These lists still hold local references, which die with the frame below, so they are
            // emptied before the set is stored.
            p.args.pointerArgs.clear();
            p.args.arrays.clear();
            env->PopLocalFrame(nullptr);
            calls.push_back(std::move(p));
            if (w->pointerCount() == 0) {
                break;
            }
        }
    }
    std::vector<std::string> problems;
    long exceptions = 0;
    // Works in whole passes over the sets and tests the count between passes, so it may exceed n:
    // 300 sets and n = 1000 end at 1200. The true count is returned and used in the report.
    auto round = [&](long n) {
        long done = 0;
        while (done < n) {
            for (Prepared& p : calls) {
                // the frame the JVM gives a native method: the local
                // references the call keeps end with it
                env->PushLocalFrame(16);
                Answer a = p.caller->call(env, c.anyClass, p.args);
                // Cleared at once, because the next wrapper must not start with an exception
                // pending. The count turns into a problem after the measurement.
                if (env->ExceptionCheck()) {
                    env->ExceptionClear();
                    exceptions++;
                }
                // Each returned image is freed like in runOnce; otherwise the images of the stub
                // would show up as growth of the heap.
                if (a.object != nullptr) {
                    jlong image = env->GetLongField(a.object, c.java.nativePointer);
                    c.lib.nppiFree(reinterpret_cast<void*>(static_cast<std::uintptr_t>(image)));
                }
                env->PopLocalFrame(nullptr);
                done++;
            }
        }
        return done;
    };
    // Twenty passes let first-use allocations of the JVM and the library happen before the
    // baseline is taken, so they are not mistaken for a leak.
    round(static_cast<long>(calls.size()) * 20);  // warm up
    // Follows the warm-up so that the live count refers to the measured calls.
    heap::reset();
    struct mallinfo2 before = mallinfo2();
    long rssBefore = residentKiB();
    auto start = std::chrono::steady_clock::now();
    long done = round(c.options.heapCalls);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct mallinfo2 after = mallinfo2();
    long rssAfter = residentKiB();
    // Converted to signed before subtracting, since the heap may also shrink and an unsigned
    // difference would wrap to a huge number.
    long grown = static_cast<long>(after.uordblks) - static_cast<long>(before.uordblks);
    std::printf("heap: %ld calls of %zu wrapper/argument sets in %.1f s; allocated bytes %zu -> %zu (%+ld), "
                "resident %ld -> %ld KiB; library blocks live %ld\n",
        done, calls.size(), seconds, before.uordblks, after.uordblks, grown, rssBefore, rssAfter, heap::live());
    c.figures.wrapperCalls += done;
    if (exceptions != 0) {
        problems.push_back(std::to_string(exceptions) + " calls raised an exception");
    }
    if (heap::live() != 0) {
        problems.push_back(std::to_string(heap::live()) + " blocks of the library not freed");
    }
    // A leak of one pointer (8 bytes) per call would grow the heap by 16 MB.
    if (grown > (1L << 20)) {
        problems.push_back("the native heap grew by " + std::to_string(grown) + " bytes");
    }
    // This limit is far wider than the one for malloc, as the resident size also includes the Java
    // heap and the JVM's own threads.
    if (rssAfter - rssBefore > 64 * 1024) {
        problems.push_back("the resident size grew by " + std::to_string(rssAfter - rssBefore) + " KiB");
    }
    for (jobject g : globals) {
        env->DeleteGlobalRef(g);
    }
    env->PopLocalFrame(nullptr);
    c.lib.stubSetQuiet(0);
    c.lib.stubReset();
    c.results.report("heap [" + std::to_string(done) + " calls]", problems);
}

// --- the run --------------------------------------------------------------------------------

bool wanted(const Context& c, const char* group)
{
    // A substring test, so "--only copy" selects copy-back and "--only a" selects every group
    // except nesting.
    return c.options.only.empty() || std::string(group).find(c.options.only) != std::string::npos;
}

int runAll(Context& c)
{
    using CreateVm = jint (*)(JavaVM**, void**, void*);
    void* jvmLib = dlopen(RARARU_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
    if (jvmLib == nullptr) {
        std::printf("cannot load the JVM: %s\n", dlerror());
        return 2;
    }
    auto create = reinterpret_cast<CreateVm>(dlsym(jvmLib, "JNI_CreateJavaVM"));
    std::vector<std::string> texts = {"-Djava.class.path=" + c.options.build + "/rararu.jar"};
    texts.insert(texts.end(), c.options.jvmOptions.begin(), c.options.jvmOptions.end());
    std::vector<JavaVMOption> vmOptions(texts.size());
    for (std::size_t i = 0; i < texts.size(); i++) {
        vmOptions[i].optionString = const_cast<char*>(texts[i].c_str());
        vmOptions[i].extraInfo = nullptr;
    }
    JavaVMInitArgs init;
    init.version = JNI_VERSION_1_8;
    init.nOptions = static_cast<jint>(vmOptions.size());
    init.options = vmOptions.data();
    init.ignoreUnrecognized = JNI_FALSE;
    void* envp = nullptr;
    if (create(&c.vm, &envp, &init) != JNI_OK) {
        std::printf("cannot start the JVM\n");
        return 2;
    }
    c.env = static_cast<JNIEnv*>(envp);
    std::string error;
    if (!c.java.init(c.env, &error) || !c.lib.open(c.options.build, &error)) {
        std::printf("%s\n", error.c_str());
        return 2;
    }
    if (!heap::watch("libRararu-")) {
        std::printf("the library is not loaded\n");
        return 2;
    }
    c.anyClass = c.java.pointerClass;
    c.proxy = std::make_unique<JniProxy>(c.env, c.vm);

    if (wanted(c, "load")) {
        load(c);
    } else {
        // through the proxy, which learns the names of the identifiers cached
        jint r = c.lib.onLoad(c.proxy->vm(), nullptr);
        if (r != JNI_VERSION_1_4) {
            std::printf("the library does not load\n");
            return 2;
        }
    }

    std::string catalogError;
    std::map<std::string, bool> kinds;
    std::vector<Wrapper> catalog = readCatalog(c.options.build + "/generated/catalog.txt", &kinds, &catalogError);
    if (!catalogError.empty()) {
        c.results.report("catalog", {catalogError});
    }
    std::vector<std::string> unmade = checkKinds(kinds);
    if (kinds.empty()) {
        unmade.push_back("the catalog lists no kind");
    }
    c.results.report("every kind of the catalog has its argument maker and field order", unmade);
    if (!unmade.empty()) {
        return 1;
    }
    std::map<std::string, const Wrapper*> byLayout;
    for (const Wrapper& w : catalog) {
        byLayout.emplace(w.parameterLayout(), &w);
    }
    std::vector<const Wrapper*> reps;
    for (const auto& s : byLayout) {
        reps.push_back(s.second);
    }
    c.figures.wrappers = static_cast<int>(catalog.size());
    c.figures.layouts = static_cast<int>(reps.size());
    if (catalog.empty() && catalogError.empty()) {
        c.results.report("catalog", {"no wrapper in " + c.options.build + "/generated/catalog.txt"});
    }
    std::printf("%d wrappers, %d parameter layouts\n", c.figures.wrappers, c.figures.layouts);
    std::fflush(stdout);

    // A first call fills the stand-in's journal storage, which outlives the runs.
    for (const Wrapper* w : reps) {
        Caller caller(*w, c.lib.wrapper(*w));
        if (!caller.ok()) {
            c.results.report(w->name, {"no export " + w->exportName});
            continue;
        }
        Layout l{"device", {PointerVariant::Device}};
        runOnce(c, *w, caller, l, false, Fault{}, false);
    }

    auto start = std::chrono::steady_clock::now();
    if (wanted(c, "nesting")) {
        // Deep arrays of pointers, for the member with the fewest parameters
        // around one pointer: within the depth followed, beyond it, and an
        // array that contains itself; and arrays at the edge of the local
        // references the native method's frame holds.
        const Wrapper* one = nullptr;
        for (const Wrapper* w : reps) {
            if (w->pointerCount() == 1 && (one == nullptr || w->params.size() < one->params.size())) {
                one = w;
            }
        }
        if (one != nullptr) {
            Caller caller(*one, c.lib.wrapper(*one));
            const char* deep = expected::kNestedTooDeeply;
            Layout layouts[] = {
                {"nested 60 deep", {PointerVariant::Nested60}},
                {"nested 70 deep", {PointerVariant::Nested70}, false, -1, "java/lang/IllegalArgumentException", deep},
                {"contains itself", {PointerVariant::ContainsItself}, false, -1, "java/lang/IllegalArgumentException", deep},
                {"11 pointers", {PointerVariant::Edge11}},
                {"12 pointers", {PointerVariant::Edge12}},
                {"13 pointers", {PointerVariant::Edge13}},
            };
            for (const Layout& l : layouts) {
                for (bool copying : {false, true}) {
                    faultLoop(c, *one, caller, l, copying);
                }
            }
        }
    }
    if (wanted(c, "calls")) {
        for (const Wrapper* w : reps) {
            Caller caller(*w, c.lib.wrapper(*w));
            if (!caller.ok()) {
                continue;
            }
            for (const Layout& l : layoutsFor(*w)) {
                for (bool copying : {false, true}) {
                    faultLoop(c, *w, caller, l, copying);
                }
            }
        }
    }
    if (wanted(c, "calls") || wanted(c, "nesting")) {
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("calls: %ld JNI failure points, %ld survived; %ld allocation failure points, %ld survived; "
                    "%ld of them changed nothing; %ld runs without faults; %.1f s\n",
            c.figures.jniPoints, c.figures.jniSurvived, c.figures.allocPoints, c.figures.allocSurvived,
            c.figures.absorbed, c.figures.cleanRuns, s);
        for (const auto& a : c.figures.absorbedBy) {
            std::printf("    a failed %s changed nothing %ld times\n", a.first.c_str(), a.second);
        }
    }
    if (wanted(c, "order")) {
        OrderFigures order;
        fieldOrder(c, reps, order);
        reportFieldOrder(c, order);
    }
    if (wanted(c, "copy-back")) {
        for (const Wrapper* w : reps) {
            Caller caller(*w, c.lib.wrapper(*w));
            if (caller.ok()) {
                copyBack(c, *w, caller);
            }
        }
    }
    if (wanted(c, "completion")) {
        completion(c, reps);
    }
    if (wanted(c, "heap") && c.options.heapCalls > 0) {
        heapFlat(c, reps);
    }
    if (wanted(c, "load")) {
        std::printf("load: %ld failure points\n", c.figures.loadPoints);
    }
    std::printf("%ld wrapper calls in all\n", c.figures.wrapperCalls);
    c.proxy.reset();
    return 0;
}

// Passed by address to the harness thread; main reads code after the join, so no lock is needed.
struct ThreadArgs {
    Context* context;
    int code;
};

void* harnessThread(void* p)
{
    auto* t = static_cast<ThreadArgs*>(p);
    t->code = runAll(*t->context);
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    Context c;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "--heap-calls" && i + 1 < argc) {
            c.options.heapCalls = std::atol(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            c.options.only = argv[++i];
        } else if (c.options.build.empty()) {
            c.options.build = a;
        }
    }
    for (; i < argc; i++) {
        c.options.jvmOptions.push_back(argv[i]);
    }
    if (c.options.build.empty()) {
        std::fprintf(stderr, "usage: %s BUILD_DIR [--heap-calls N] [--only GROUP] [-- JVM options]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The JVM runs on a thread of its own with a large stack, as the java launcher does.
    ThreadArgs t{&c, 1};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64u << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &harnessThread, &t) != 0) {
        return 2;
    }
    pthread_join(thread, nullptr);
    if (t.code != 0) {
        std::printf("0 passed, 1 failed\n");
        return t.code;
    }
    if (c.results.passed + c.results.failed == 0) {
        // a run that checked nothing (a group name that matches none) is no pass
        std::printf("FAILED nothing was checked%s\n",
            c.options.only.empty() ? "" : (" (no group matches --only " + c.options.only + ")").c_str());
        c.results.failed = 1;
    }
    std::printf("%d passed, %d failed\n", c.results.passed, c.results.failed);
    std::fflush(stdout);
    // The JVM is not destroyed: its threads end with the process.
    _exit(c.results.failed == 0 ? 0 : 1);
}
