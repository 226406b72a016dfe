// The one path of a wrapper call. Its phases, in order:
//
//   check     each object parameter tested for null, in parameter order
//   trace     one line at level 5
//   convert   each parameter by its kind, in order: views made, values read
//   hold      the critical holds of array-backed buffers, after every other
//             JNI call of the conversion
//   call      NPP, once
//   unhold    the holds ended, before any other JNI call
//   complete  each parameter in order: views released, arrays and complex
//             objects written back, results stored; after a failed step
//             only releases
//
// Every write-back reads the Java side as it is when it is written (a
// matrix row, an element of an object array, a pointer array's pointers),
// so that what another thread changed while NPP ran is where the write-back
// goes, and every log line reads the level as it is written.
#include "call.h"

#include "cache.h"
#include "log.h"
#include "pointer_data.h"
#include "transfer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace rararu {

namespace {

// What one call keeps beside its arguments: the views of its pointers and
// the native storage of its array kinds.
struct Frame {
    CallState state;
    Native native[maxParameters];
    alignas(PointerView) unsigned char views[maxParameters][sizeof(PointerView)];
    alignas(16) unsigned char storage[maxArrayBytes];
    std::size_t storageUsed = 0;

    PointerView& view(int k) { return *std::launder(reinterpret_cast<PointerView*>(views[k])); }
    void* take(std::size_t bytes)
    {
        void* p = storage + storageUsed;
        storageUsed += (bytes + 7) & ~std::size_t{7};
        return p;
    }
};

bool isObject(Kind k)
{
    return k != Kind::Scalar;
}

void raiseNullParameter(JNIEnv* env, const Wrapper& w, const Param& p)
{
    char message[256];
    std::snprintf(message, sizeof message, "Parameter '%s' is null for %s", p.name, w.function);
    raiseJavaException(env, "java/lang/NullPointerException", message);
}

// What NPP uses behind a pointer, in bytes (0: nothing it fixes).
std::uint64_t usedBytes(const Param& p, const jvalue* java)
{
    std::int64_t count = p.usesParam >= 0 ? java[p.usesParam].i : static_cast<std::int64_t>(p.usesCount);
    return count > 0 ? static_cast<std::uint64_t>(count) * p.elementBytes : 0;
}

// Room in the native method's frame for n local references, or each is
// dropped after its use.
void drop(JNIEnv* env, jobject local, bool kept)
{
    if (!kept) {
        env->DeleteLocalRef(local);
    }
}

// Row i of a matrix, null-tested and long enough; null with the exception
// pending.
jarray matrixRow(JNIEnv* env, jobjectArray matrix, jsize i, jsize cols)
{
    auto row = static_cast<jarray>(env->GetObjectArrayElement(matrix, i));
    if (row == nullptr) {
        raiseNullRow(env);
        return nullptr;
    }
    if (env->GetArrayLength(row) < cols) {
        raiseArrayTooShort(env);
        env->DeleteLocalRef(row);
        return nullptr;
    }
    return row;
}

bool convert(JNIEnv* env, Frame& f, const Wrapper& w, const Param& p, const jvalue* java, int k)
{
    jobject object = java[k].l;
    Native& native = f.native[k];
    switch (p.kind) {
    case Kind::Scalar:
        return true;
    case Kind::Pointer: {
        Demand demand{p.name, w.function, usedBytes(p, java), p.entrySize};
        PointerView& v = *new (f.views[k]) PointerView;
        if (!v.make(env, object, f.state, demand, 0, true)) {
            return false;
        }
        native.p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.address()));
        return true;
    }
    case Kind::Size:
        native.size.width = env->GetIntField(object, NppiSize_width);
        native.size.height = env->GetIntField(object, NppiSize_height);
        return true;
    case Kind::Point:
        native.point.x = env->GetIntField(object, NppiPoint_x);
        native.point.y = env->GetIntField(object, NppiPoint_y);
        return true;
    case Kind::Rect:
        native.rect.x = env->GetIntField(object, NppiRect_x);
        native.rect.y = env->GetIntField(object, NppiRect_y);
        native.rect.width = env->GetIntField(object, NppiRect_width);
        native.rect.height = env->GetIntField(object, NppiRect_height);
        return true;
    case Kind::Complex:
        getComplex(env, p.element, object, &native);
        return true;
    case Kind::Values: {
        auto array = static_cast<jarray>(object);
        if (env->GetArrayLength(array) < p.cols) {
            raiseArrayTooShort(env);
            return false;
        }
        native.p = f.take(elementBytes(p.element) * p.cols);
        getRegion(env, p.element, array, p.cols, native.p);
        return true;
    }
    case Kind::Complexes: {
        auto array = static_cast<jobjectArray>(object);
        if (env->GetArrayLength(array) < p.cols) {
            raiseArrayTooShort(env);
            return false;
        }
        std::size_t size = elementBytes(p.element);
        native.p = f.take(size * p.cols);
        bool kept = f.state.keepLocals(p.cols);
        for (jsize i = 0; i < p.cols; i++) {
            jobject e = env->GetObjectArrayElement(array, i);
            if (e == nullptr) {
                raiseNullElement(env);
                return false;
            }
            getComplex(env, p.element, e, static_cast<unsigned char*>(native.p) + size * i);
            drop(env, e, kept);
        }
        return true;
    }
    case Kind::Pointers: {
        // each element's nativePointer, plus a pelora/Pointer's byteOffset
        auto array = static_cast<jobjectArray>(object);
        if (env->GetArrayLength(array) < p.cols) {
            raiseArrayTooShort(env);
            return false;
        }
        auto* planes = static_cast<std::uint64_t*>(f.take(sizeof(std::uint64_t) * p.cols));
        native.p = planes;
        bool kept = f.state.keepLocals(p.cols);
        for (jsize i = 0; i < p.cols; i++) {
            jobject e = env->GetObjectArrayElement(array, i);
            if (e == nullptr) {
                raiseNullElement(env);
                return false;
            }
            auto address = static_cast<std::uint64_t>(env->GetLongField(e, NativePointerObject_nativePointer));
            if (env->IsInstanceOf(e, Pointer_class)) {
                address = addOffset(address, env->GetLongField(e, Pointer_byteOffset));
            }
            planes[i] = address;
            drop(env, e, kept);
        }
        return true;
    }
    case Kind::Matrix: {
        auto matrix = static_cast<jobjectArray>(object);
        if (env->GetArrayLength(matrix) < p.rows) {
            raiseArrayTooShort(env);
            return false;
        }
        std::size_t rowBytes = elementBytes(p.element) * p.cols;
        native.p = f.take(rowBytes * p.rows);
        bool kept = f.state.keepLocals(p.rows);
        for (jsize i = 0; i < p.rows; i++) {
            jarray row = matrixRow(env, matrix, i, p.cols);
            if (row == nullptr) {
                return false;
            }
            getRegion(env, p.element, row, p.cols, static_cast<unsigned char*>(native.p) + rowBytes * i);
            drop(env, row, kept);
        }
        return true;
    }
    case Kind::Result:
        native.p = f.take(8);
        std::memset(native.p, 0, 8);
        return true;
    }
    return true;
}

// The completion of one parameter; ok: every earlier step succeeded (no
// exception is pending), so that write-backs are made. Answers this step's
// success.
bool complete(JNIEnv* env, Frame& f, const Param& p, const jvalue* java, int k, bool ok)
{
    jobject object = java[k].l;
    const Native& native = f.native[k];
    switch (p.kind) {
    case Kind::Pointer:
        return f.view(k).release(env, f.state, ok);
    case Kind::Complex:
        if (ok) {
            setComplex(env, p.element, object, &native);
        }
        return true;
    case Kind::Values:
        if (ok) {
            setRegion(env, p.element, static_cast<jarray>(object), p.cols, native.p);
        }
        return true;
    case Kind::Complexes: {
        if (!ok) {
            return true;
        }
        // each element as the array holds it now
        auto array = static_cast<jobjectArray>(object);
        std::size_t size = elementBytes(p.element);
        bool kept = f.state.keepLocals(p.cols);
        for (jsize i = 0; i < p.cols; i++) {
            jobject e = env->GetObjectArrayElement(array, i);
            if (e == nullptr) {
                raiseNullElement(env);
                return false;
            }
            setComplex(env, p.element, e, static_cast<const unsigned char*>(native.p) + size * i);
            drop(env, e, kept);
        }
        return true;
    }
    case Kind::Matrix: {
        if (!ok) {
            return true;
        }
        // row by row, each row as the matrix holds it now, with the checks
        // of the reading
        auto matrix = static_cast<jobjectArray>(object);
        std::size_t rowBytes = elementBytes(p.element) * p.cols;
        bool kept = f.state.keepLocals(p.rows);
        for (jsize i = 0; i < p.rows; i++) {
            jarray row = matrixRow(env, matrix, i, p.cols);
            if (row == nullptr) {
                return false;
            }
            setRegion(env, p.element, row, p.cols, static_cast<const unsigned char*>(native.p) + rowBytes * i);
            drop(env, row, kept);
        }
        return true;
    }
    case Kind::Result: {
        if (!ok) {
            return true;
        }
        auto array = static_cast<jarray>(object);
        if (env->GetArrayLength(array) < 1) {
            raiseArrayTooShort(env);
            return false;
        }
        setRegion(env, p.element, array, 1, native.p);
        return true;
    }
    default:
        return true;
    }
}

// The releases after a failed conversion of parameter k or a refused hold
// (count: every parameter), with the exception pending: the views made
// so far, in order.
void abandon(JNIEnv* env, Frame& f, const Wrapper& w, int count)
{
    for (int k = 0; k < count; k++) {
        if (w.params[k].kind == Kind::Pointer) {
            f.view(k).release(env, f.state, false);
        }
    }
}

void unholdAll(JNIEnv* env, Frame& f, const Wrapper& w)
{
    for (int k = 0; k < w.count; k++) {
        if (w.params[k].kind == Kind::Pointer && f.view(k).holds()) {
            f.view(k).unhold(env);
        }
    }
}

// The holds, in parameter order; a refusal ends those taken.
bool holdAll(JNIEnv* env, Frame& f, const Wrapper& w)
{
    for (int k = 0; k < w.count; k++) {
        if (w.params[k].kind != Kind::Pointer) {
            continue;
        }
        PointerView& v = f.view(k);
        if (!v.holds()) {
            continue;
        }
        if (!v.hold(env)) {
            unholdAll(env, f, w);
            return false;
        }
        f.native[k].p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.address()));
    }
    return true;
}

struct Outcome {
    bool ran;  // NPP was called
    bool ok;   // and every step succeeded
    std::int64_t answer;
};

Outcome run(JNIEnv* env, const Wrapper& w, const jvalue* java)
{
    const Param* params = w.params;
    for (int k = 0; k < w.count; k++) {
        if (isObject(params[k].kind) && java[k].l == nullptr) {
            raiseNullParameter(env, w, params[k]);
            return Outcome{false, false, 0};
        }
    }
    if (logEnabled(5)) {
        w.trace(java);
    }
    Frame f;
    for (int k = 0; k < w.count; k++) {
        if (!convert(env, f, w, params[k], java, k)) {
            abandon(env, f, w, k);
            return Outcome{false, false, 0};
        }
    }
    if (f.state.holds && !holdAll(env, f, w)) {
        reportRefusedHold(env);
        abandon(env, f, w, w.count);
        return Outcome{false, false, 0};
    }
    std::int64_t answer = w.call(java, f.native);
    if (f.state.holds) {
        unholdAll(env, f, w);
    }
    bool ok = true;
    for (int k = 0; k < w.count; k++) {
        ok = complete(env, f, params[k], java, k, ok) && ok;
    }
    return Outcome{true, ok, answer};
}

} // namespace

jint callStatus(JNIEnv* env, const Wrapper& w, const jvalue* java)
{
    Outcome o = run(env, w, java);
    return o.ok ? static_cast<jint>(o.answer) : BRIDGE_INTERNAL_ERROR;
}

jobject callTypedPointer(JNIEnv* env, const Wrapper& w, const jvalue* java, void (NPP_API* release)(void*))
{
    Outcome o = run(env, w, java);
    if (!o.ran) {
        return nullptr;
    }
    auto image = static_cast<std::uint64_t>(o.answer);
    jobject object = o.ok ? newTypedPointer(env, image) : nullptr;
    if (object == nullptr && image != 0) {
        release(reinterpret_cast<void*>(static_cast<std::uintptr_t>(image)));
    }
    return object;
}

void callNoResult(JNIEnv* env, const Wrapper& w, const jvalue* java)
{
    run(env, w, java);
}

} // namespace rararu
