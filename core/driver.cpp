// The parts of a call that run out of line (see driver.h): the steps that
// are the same for every kind sequence, then each kind's own, one section
// per kind in the order of the kinds. The scalar kinds, sizes, points,
// rectangles, complex constants and value arrays have no part out of line:
// their casters are whole in driver.h.
#include "driver.h"

#include "cache.h"
#include "log.h"
#include "pointer_view.h"
#include "transfer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace rararu {

namespace {

// A local reference made in a loop: dropped after its use, unless the
// native method's frame has room for all of them.
void drop(JNIEnv* env, jobject local, bool kept)
{
    if (!kept) {
        env->DeleteLocalRef(local);
    }
}

// Visits the first n elements of an object array in index order, refusing
// null elements (and, for a read, a short array); each element's local
// reference is dropped after its visit unless the native method's frame
// has room for all of them. For the complex arrays and the plane arrays.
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
            // with an exception pending the element could not be read
            if (!env->ExceptionCheck()) {
                raiseNullElement(env);
            }
            return false;
        }
        visit(i, e);
        drop(env, e, kept);
    }
    return true;
}

// The caster of a kind known only at run time (a kind of the kind sequence,
// read from its array): visit is called with a value of its type. Every
// kind has its case and there is no default: a kind without its case is an
// error here, and one without its caster an error in its case.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif
template <class Visit>
auto withCaster(Kind kind, Visit visit)
{
    switch (kind) {
    case Kind::Scalar:
        return visit(Caster<Kind::Scalar>{});
    case Kind::Pointer:
        return visit(Caster<Kind::Pointer>{});
    case Kind::Size:
        return visit(Caster<Kind::Size>{});
    case Kind::Point:
        return visit(Caster<Kind::Point>{});
    case Kind::Rect:
        return visit(Caster<Kind::Rect>{});
    case Kind::Complex:
        return visit(Caster<Kind::Complex>{});
    case Kind::Values:
        return visit(Caster<Kind::Values>{});
    case Kind::Complexes:
        return visit(Caster<Kind::Complexes>{});
    case Kind::PlaneArray:
        return visit(Caster<Kind::PlaneArray>{});
    case Kind::Matrix:
        return visit(Caster<Kind::Matrix>{});
    case Kind::Result:
        return visit(Caster<Kind::Result>{});
    }
#if defined(__GNUC__)
    __builtin_unreachable();  // a kind sequence holds kinds only
#endif
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

} // namespace

// --- every kind sequence -----------------------------------------------------

void raiseNullParameter(JNIEnv* env, const Wrapper& w, const Param& p)
{
    char message[256];
    std::snprintf(message, sizeof message, RARARU_NULL_PARAMETER("%s", "%s"), p.name, w.function);
    raiseJavaException(env, RARARU_NULL_POINTER_EXCEPTION, message);
}

namespace {

// The ends of the holds, in parameter order; inline in holdParameters
// too, whose refusal ends those taken.
RARARU_INLINE void unholdEach(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++) {
        withCaster(kinds[k], [&](auto caster) {
            using C = decltype(caster);
            if constexpr (C::holds) {
                C::unhold(env, f, k);
            }
        });
    }
}

} // namespace

// The holds, in parameter order; a refusal ends those taken.
bool holdParameters(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++) {
        bool held = withCaster(kinds[k], [&](auto caster) {
            using C = decltype(caster);
            if constexpr (C::holds) {
                return C::hold(env, f, k);
            } else {
                return true;
            }
        });
        if (!held) {
            unholdEach(env, f, kinds, count);
            return false;
        }
    }
    return true;
}

void unholdParameters(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    unholdEach(env, f, kinds, count);
}

// The releases after a failed conversion (count: the parameters converted)
// or a refused hold (every parameter), with the exception pending, in
// parameter order.
void abandonParameters(JNIEnv* env, Frame& f, const Kind* kinds, std::size_t count)
{
    for (std::size_t k = 0; k < count; k++) {
        withCaster(kinds[k], [&](auto caster) {
            using C = decltype(caster);
            if constexpr (C::holds) {
                C::abandon(env, f, k);
            }
        });
    }
    if (f.state.viewsBegun) {
        f.state.endViews();
    }
}

// --- Kind::Pointer -----------------------------------------------------------

namespace {

// What NPP uses behind a pointer, in bytes (0: nothing it fixes).
std::uint64_t usedBytes(const Param& p, const jvalue* java)
{
    std::int64_t count = p.usesParam >= 0 ? java[p.usesParam].i : static_cast<std::int64_t>(p.usesCount);
    return count > 0 ? static_cast<std::uint64_t>(count) * p.elementBytes : 0;
}

} // namespace

bool Caster<Kind::Pointer>::makeView(JNIEnv* env, Frame& f, const Wrapper& w, const Param& p, const jvalue* java,
    std::size_t k, bool views)
{
    Demand demand{p.name, w.function, usedBytes(p, java), p.entrySize};
    PointerView& v = *new (f.views[k]) PointerView;
    jobject object = java[k].l;
    f.state.beginViews(&f);
    bool made = views ? v.make(env, object, f.state, demand, 0, true)
                      : v.makeWithoutAddress(env, object, f.state, demand, 0, true);
    if (!made) {
        return false;
    }
    if (v.addressIsCallLocal()) {
        f.state.callLocalParameters |= std::uint32_t{1} << k;
    }
    if (!v.releasedInline()) {
        f.state.openViews++;
    }
    f.native[k].p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.address()));
    return true;
}

bool Caster<Kind::Pointer>::hold(JNIEnv* env, Frame& f, std::size_t k)
{
    PointerView& v = f.view(k);
    if (!v.holds()) {
        return true;
    }
    if (!v.hold(env)) {
        return false;
    }
    f.native[k].p = reinterpret_cast<void*>(static_cast<std::uintptr_t>(v.address()));
    return true;
}

void Caster<Kind::Pointer>::unhold(JNIEnv* env, Frame& f, std::size_t k)
{
    if (f.view(k).holds()) {
        f.view(k).unhold(env);
    }
}

bool Caster<Kind::Pointer>::release(JNIEnv* env, Frame& f, std::size_t k, bool ok)
{
    ok = f.view(k).release(env, f.state, ok);
    if (--f.state.openViews == 0) {
        f.state.endViews();
    }
    return ok;
}

void Caster<Kind::Pointer>::abandon(JNIEnv* env, Frame& f, std::size_t k)
{
    f.view(k).release(env, f.state, false);
}

bool isCallLocal(const CallState& state, std::uint64_t address)
{
    if (!state.viewsBegun) {
        return false;  // no view of the call has an address of its own
    }
    const Frame& f = *state.frame;
    if (address - reinterpret_cast<std::uintptr_t>(&f) < sizeof(Frame)) {
        return true;
    }
    std::uint32_t parameters = state.callLocalParameters;
    for (std::size_t k = 0; parameters != 0; k++, parameters >>= 1) {
        if ((parameters & 1) != 0 && f.view(k).isCallLocalIn(address)) {
            return true;
        }
    }
    return false;
}

// --- Kind::Complexes ---------------------------------------------------------

bool Caster<Kind::Complexes>::read(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k)
{
    std::size_t size = elementBytes(p.element);
    auto* values = static_cast<unsigned char*>(f.carveStorage(size * p.cols));
    f.native[k].p = values;
    return forEachElement(env, f.state, static_cast<jobjectArray>(object), p.cols, true,
        [&](jsize i, jobject e) { getComplex(env, p.element, e, values + size * i); });
}

// Each element as the array holds it now.
bool Caster<Kind::Complexes>::writeBack(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k)
{
    std::size_t size = elementBytes(p.element);
    auto* values = static_cast<const unsigned char*>(f.native[k].p);
    return forEachElement(env, f.state, static_cast<jobjectArray>(object), p.cols, false,
        [&](jsize i, jobject e) { setComplex(env, p.element, e, values + size * i); });
}

// --- Kind::PlaneArray --------------------------------------------------------

// Each element's nativePointer, plus a pelora/Pointer's byteOffset.
bool Caster<Kind::PlaneArray>::read(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k)
{
    auto* planes = static_cast<std::uint64_t*>(f.carveStorage(sizeof(std::uint64_t) * p.cols));
    f.native[k].p = planes;
    return forEachElement(env, f.state, static_cast<jobjectArray>(object), p.cols, true, [&](jsize i, jobject e) {
        auto address = static_cast<std::uint64_t>(env->GetLongField(e, NativePointerObject_nativePointer));
        if (env->IsInstanceOf(e, Pointer_class)) {
            address = addOffset(address, env->GetLongField(e, Pointer_byteOffset));
        }
        planes[i] = address;
    });
}

// --- Kind::Matrix ------------------------------------------------------------

namespace {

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
            // with an exception pending the row could not be read
            if (!env->ExceptionCheck()) {
                raiseNullRow(env);
            }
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

} // namespace

bool Caster<Kind::Matrix>::read(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k)
{
    std::size_t rowBytes = elementBytes(p.element) * p.cols;
    auto* rows = static_cast<unsigned char*>(f.carveStorage(rowBytes * p.rows));
    f.native[k].p = rows;
    return forEachRow(env, f.state, static_cast<jobjectArray>(object), p.rows, p.cols, true,
        [&](jsize i, jarray row) { getRegion(env, p.element, row, p.cols, rows + rowBytes * i); });
}

// Row by row, each row as the matrix holds it now, with the checks of the
// reading.
bool Caster<Kind::Matrix>::writeBack(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k)
{
    std::size_t rowBytes = elementBytes(p.element) * p.cols;
    auto* rows = static_cast<const unsigned char*>(f.native[k].p);
    return forEachRow(env, f.state, static_cast<jobjectArray>(object), p.rows, p.cols, false,
        [&](jsize i, jarray row) { setRegion(env, p.element, row, p.cols, rows + rowBytes * i); });
}

// --- Kind::Result ------------------------------------------------------------

// Into element 0, the array's length checked only now.
bool Caster<Kind::Result>::store(JNIEnv* env, Frame& f, const Param& p, jobject object, std::size_t k)
{
    auto array = static_cast<jarray>(object);
    if (env->GetArrayLength(array) < 1) {
        raiseArrayTooShort(env);
        return false;
    }
    setRegion(env, p.element, array, 1, f.native[k].p);
    return true;
}

} // namespace rararu
