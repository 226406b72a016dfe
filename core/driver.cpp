// The steps of a call that are the same for every shape (see driver.h).
#include "driver.h"

#include "cache.h"
#include "log.h"
#include "pointer_data.h"
#include "transfer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace rararu {

namespace {

// What NPP uses behind a pointer, in bytes (0: nothing it fixes).
std::uint64_t usedBytes(const Param& p, const jvalue* java)
{
    std::int64_t count = p.usesParam >= 0 ? java[p.usesParam].i : static_cast<std::int64_t>(p.usesCount);
    return count > 0 ? static_cast<std::uint64_t>(count) * p.elementBytes : 0;
}

// A local reference made in a loop: dropped after its use, unless the
// native method's frame has room for all of them.
void drop(JNIEnv* env, jobject local, bool kept)
{
    if (!kept) {
        env->DeleteLocalRef(local);
    }
}

// Visits the rows of a matrix in order, each null-tested and long enough
// (and, for a read, the matrix's count of rows); each row's local reference
// is dropped after its visit unless the native method's frame has room for
// all of them.
template <class Visit>
bool forEachRow(JNIEnv* env, CallState& state, jobjectArray matrix, jsize rows, jsize cols, bool checkLength,
    Visit visit)
{
    if (checkLength && env->GetArrayLength(matrix) < rows) {
        raiseArrayTooShort(env);
        return false;
    }
    bool kept = state.keepLocals(rows);
    for (jsize i = 0; i < rows; i++) {
        auto row = static_cast<jarray>(env->GetObjectArrayElement(matrix, i));
        if (row == nullptr) {
            raiseNullRow(env);
            return false;
        }
        if (env->GetArrayLength(row) < cols) {
            raiseArrayTooShort(env);
            env->DeleteLocalRef(row);
            return false;
        }
        visit(i, row);
        drop(env, row, kept);
    }
    return true;
}

// Visits the first n elements of an object array in index order, refusing
// null elements (and, for a read, a short array); each element's local
// reference is dropped after its visit unless the native method's frame
// has room for all of them.
template <class Visit>
bool forEachElement(JNIEnv* env, CallState& state, jobjectArray array, jsize n, bool checkLength, Visit visit)
{
    if (checkLength && env->GetArrayLength(array) < n) {
        raiseArrayTooShort(env);
        return false;
    }
    bool kept = state.keepLocals(n);
    for (jsize i = 0; i < n; i++) {
        jobject e = env->GetObjectArrayElement(array, i);
        if (e == nullptr) {
            raiseNullElement(env);
            return false;
        }
        visit(i, e);
        drop(env, e, kept);
    }
    return true;
}

} // namespace

void raiseNullParameter(JNIEnv* env, const Wrapper& w, const Param& p)
{
    char message[256];
    std::snprintf(message, sizeof message, RARARU_NULL_PARAMETER("%s", "%s"), p.name, w.function);
    raiseJavaException(env, RARARU_NULL_POINTER_EXCEPTION, message);
}

// A pointer the call of its shape did not read to the end: where the views'
// lines are due (views), every pointer, with its lines; below level 6, a
// pelora/Pointer whose nativePointer is 0, read on from there.
bool convertPointer(JNIEnv* env, Frame& f, const Wrapper& w, const Param& p, const jvalue* java, std::size_t k,
    bool views)
{
    Demand demand{p.name, w.function, usedBytes(p, java), p.entrySize};
    PointerView& v = *new (f.views[k]) PointerView;
    jobject object = java[k].l;
    bool made = views ? v.make(env, object, f.state, demand, 0, true)
                      : v.makeWithoutAddress(env, object, f.state, demand, 0, true);
    if (!made) {
        return false;
    }
    f.native[k].p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.address()));
    return true;
}

// The conversion of the kinds read out of line: complex constants and
// arrays, plane arrays and matrices.
bool convertObject(JNIEnv* env, Frame& f, Kind kind, const Param& p, jobject object, std::size_t k)
{
    Native& native = f.native[k];
    switch (kind) {
    case Kind::Complex:
        getComplex(env, p.element, object, &native);
        return true;
    case Kind::Complexes: {
        std::size_t size = elementBytes(p.element);
        auto* values = static_cast<unsigned char*>(f.take(size * p.cols));
        native.p = values;
        return forEachElement(env, f.state, static_cast<jobjectArray>(object), p.cols, true,
            [&](jsize i, jobject e) { getComplex(env, p.element, e, values + size * i); });
    }
    case Kind::Pointers: {
        // each element's nativePointer, plus a pelora/Pointer's byteOffset
        auto* planes = static_cast<std::uint64_t*>(f.take(sizeof(std::uint64_t) * p.cols));
        native.p = planes;
        return forEachElement(env, f.state, static_cast<jobjectArray>(object), p.cols, true, [&](jsize i, jobject e) {
            auto address = static_cast<std::uint64_t>(env->GetLongField(e, NativePointerObject_nativePointer));
            if (env->IsInstanceOf(e, Pointer_class)) {
                address = addOffset(address, env->GetLongField(e, Pointer_byteOffset));
            }
            planes[i] = address;
        });
    }
    case Kind::Matrix: {
        std::size_t rowBytes = elementBytes(p.element) * p.cols;
        auto* rows = static_cast<unsigned char*>(f.take(rowBytes * p.rows));
        native.p = rows;
        return forEachRow(env, f.state, static_cast<jobjectArray>(object), p.rows, p.cols, true,
            [&](jsize i, jarray row) { getRegion(env, p.element, row, p.cols, rows + rowBytes * i); });
    }
    default:
        return true;
    }
}

// The write-backs of the kinds completed out of line, made only while no
// step has failed: complex constants and arrays, matrices and results.
bool completeObject(JNIEnv* env, Frame& f, Kind kind, const Param& p, jobject object, std::size_t k)
{
    const Native& native = f.native[k];
    switch (kind) {
    case Kind::Complex:
        setComplex(env, p.element, object, &native);
        return true;
    case Kind::Complexes: {
        // each element as the array holds it now
        std::size_t size = elementBytes(p.element);
        auto* values = static_cast<const unsigned char*>(native.p);
        return forEachElement(env, f.state, static_cast<jobjectArray>(object), p.cols, false,
            [&](jsize i, jobject e) { setComplex(env, p.element, e, values + size * i); });
    }
    case Kind::Matrix: {
        // row by row, each row as the matrix holds it now, with the checks
        // of the reading
        std::size_t rowBytes = elementBytes(p.element) * p.cols;
        auto* rows = static_cast<const unsigned char*>(native.p);
        return forEachRow(env, f.state, static_cast<jobjectArray>(object), p.rows, p.cols, false,
            [&](jsize i, jarray row) { setRegion(env, p.element, row, p.cols, rows + rowBytes * i); });
    }
    case Kind::Result: {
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

// The holds, in parameter order; a refusal ends those taken.
bool holdPointers(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++) {
        if (kinds[k] != Kind::Pointer || !f.view(k).holds()) {
            continue;
        }
        PointerView& v = f.view(k);
        if (!v.hold(env)) {
            unholdPointers(env, f, kinds, count);
            return false;
        }
        f.native[k].p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.address()));
    }
    return true;
}

void unholdPointers(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++) {
        if (kinds[k] == Kind::Pointer && f.view(k).holds()) {
            f.view(k).unhold(env);
        }
    }
}

// The releases after a failed conversion (count: the parameters converted)
// or a refused hold (every parameter), with the exception pending: the
// views made, in order.
void abandonPointers(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++) {
        if (kinds[k] == Kind::Pointer) {
            f.view(k).release(env, f.state, false);
        }
    }
}

} // namespace rararu
