/*
 * Imitates a Java VM in memory, so that native code can be driven through JNI tables without a
 * real one. The constructor builds a fixed set of classes and fills the function tables; a JNI
 * hook gets from its JNIEnv to the shared Impl with owner(), turns handles into Object records
 * with object(), and works on those. The FakeJvm methods at the end let a test build and inspect
 * the same records. Wrong use of JNI is collected as text in a misuse list, and a call to an
 * unserved function ends the process. Take mark() before creating objects that release() shall
 * drop.
 */
#include "fake_jvm.h"

#include "jni_proxy.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>

namespace rararu_fake {

namespace {

// What a method does when it is called.
enum class Behaviour {
    // invoke() switches over these values without a default branch, so a new one needs a case
    // there; without it the method would do nothing and answer zero.
    Nothing,        // <init>()V and the like
    ThrowableInit,  // Throwable(String): the message
    GetClass,
    ComponentType,
    NewInstance,
    ClassName,
    StringBytes,
    Message,
    IsDirect,
    HasArray,
    BufferArray,
};

struct Class;

// The address of a Field is handed out as its jfieldID, so a Field must stay where it is as long
// as the VM lives. Class therefore holds them by unique_ptr, and growing the vector moves only the
// pointers.
struct Field {
    Class* owner;
    std::string name;
    std::string signature;
    int slot;  // index into Object::fields
};

// The address serves as the jmethodID, as with Field. The signature is not only compared in
// GetMethodID: it also decides how many arguments a call reads and of which types.
struct Method {
    Class* owner;
    std::string name;
    std::string signature;
    Behaviour behaviour;
};

// An ordinary class comes from classRows(), an array class from classNamed(). The super pointer
// carries both the subclass test and the lookup of inherited members.
struct Class {
    std::string name;
    Class* super = nullptr;
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<std::unique_ptr<Method>> methods;
    // While the class is being defined this is also the next free slot; afterwards it is the size
    // instance() gives to Object::fields.
    int fieldCount = 0;       // with the superclasses' fields
    char arrayType = 0;       // an array class: its element type, 'L' for objects
    Class* component = nullptr;
    jobject handle = nullptr;
};

// One record serves plain objects, class objects, strings, throwables, arrays and buffers. Which
// members mean something depends on cls, reflects and isBuffer; the others keep their defaults.
struct Object {
    Class* cls = nullptr;
    Class* reflects = nullptr;          // the object of a class: that class
    std::vector<jvalue> fields;
    jsize length = 0;                   // arrays
    // Can be longer than the elements need, so the number of elements has to be taken from length,
    // not from the size of this vector.
    std::vector<unsigned char> data;    // primitive elements, never empty
    std::vector<jobject> elements;      // object elements
    bool isBuffer = false;
    bool direct = false;
    bool readOnly = false;              // a read-only heap buffer: no accessible array
    void* address = nullptr;
    jlong capacity = 0;
    jobject array = nullptr;            // the array a heap buffer wraps
    std::string text;                   // a string's text, a throwable's message
};

// Bytes per element for a JNI type code. Codes not listed count as references.
std::size_t elementSize(char type)
{
    switch (type) {
    case 'Z': case 'B': return 1;
    case 'C': case 'S': return 2;
    case 'I': case 'F': return 4;
    case 'J': case 'D': return 8;
    default: return sizeof(jobject);
    }
}

// References: class objects live in one range, other objects in another;
// both are indices, never addresses.
constexpr std::uintptr_t kClassBase = 0x100000;
// Numbering starts at 1 in both ranges, so neither base is itself a handle: the first class is
// 0x100010 and the first object 0x800010. Class handles have to stay below this value, because
// object() tells the two kinds apart by range alone.
constexpr std::uintptr_t kObjectBase = 0x800000;
constexpr std::uintptr_t kStride = 0x10;

// A field is a pair of name and signature; a method is such a pair together with the behaviour
// that invoke() runs for it.
struct ClassRow {
    const char* name;
    const char* super;
    std::vector<std::pair<const char*, const char*>> fields;
    std::vector<std::pair<std::pair<const char*, const char*>, Behaviour>> methods;
};

// The classes of this VM: the library's Java side (java/src), the JDK
// classes it looks up, and the exceptions that can be raised.
const std::vector<ClassRow>& classRows()
{
    using B = Behaviour;
    // A superclass has to stand above its subclasses: defineClasses() looks it up by name while
    // going down the list, and takes over its field count at that moment.
    static const std::vector<ClassRow> rows = {
        {"java/lang/Object", nullptr, {},
         {{{"<init>", "()V"}, B::Nothing}, {{"getClass", "()Ljava/lang/Class;"}, B::GetClass}}},
        {"java/lang/Class", "java/lang/Object", {},
         {{{"getComponentType", "()Ljava/lang/Class;"}, B::ComponentType},
          {{"newInstance", "()Ljava/lang/Object;"}, B::NewInstance},
          {{"getName", "()Ljava/lang/String;"}, B::ClassName}}},
        {"java/lang/String", "java/lang/Object", {}, {{{"getBytes", "()[B"}, B::StringBytes}}},
        {"java/lang/Throwable", "java/lang/Object", {},
         {{{"getMessage", "()Ljava/lang/String;"}, B::Message}}},
        {"java/lang/Exception", "java/lang/Throwable", {}, {}},
        {"java/lang/RuntimeException", "java/lang/Exception", {}, {}},
        {"java/lang/NullPointerException", "java/lang/RuntimeException", {}, {}},
        {"java/lang/IllegalArgumentException", "java/lang/RuntimeException", {}, {}},
        {"java/lang/UnsupportedOperationException", "java/lang/RuntimeException", {}, {}},
        {"java/nio/ReadOnlyBufferException", "java/lang/UnsupportedOperationException", {}, {}},
        {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException", {}, {}},
        {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException", {}, {}},
        {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException", {}, {}},
        {"java/lang/Error", "java/lang/Throwable", {}, {}},
        {"java/lang/VirtualMachineError", "java/lang/Error", {}, {}},
        {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError", {}, {}},
        {"java/lang/LinkageError", "java/lang/Error", {}, {}},
        {"java/lang/NoClassDefFoundError", "java/lang/LinkageError", {}, {}},
        {"java/lang/ClassFormatError", "java/lang/LinkageError", {}, {}},
        {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError", {}, {}},
        {"java/lang/NoSuchFieldError", "java/lang/IncompatibleClassChangeError", {}, {}},
        {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError", {}, {}},
        {"java/nio/Buffer", "java/lang/Object", {},
         {{{"isDirect", "()Z"}, B::IsDirect}, {{"hasArray", "()Z"}, B::HasArray},
          {{"array", "()Ljava/lang/Object;"}, B::BufferArray}}},
        {"java/nio/ByteBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/CharBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/ShortBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/IntBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/LongBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/FloatBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/DoubleBuffer", "java/nio/Buffer", {}, {}},
        {"java/nio/MappedByteBuffer", "java/nio/ByteBuffer", {}, {}},
        {"java/nio/DirectByteBuffer", "java/nio/MappedByteBuffer", {}, {}},
        {"java/nio/HeapByteBuffer", "java/nio/ByteBuffer", {}, {}},
        {"java/nio/HeapByteBufferR", "java/nio/HeapByteBuffer", {}, {}},
        {"java/nio/HeapCharBuffer", "java/nio/CharBuffer", {}, {}},
        {"java/nio/HeapShortBuffer", "java/nio/ShortBuffer", {}, {}},
        {"java/nio/HeapIntBuffer", "java/nio/IntBuffer", {}, {}},
        {"java/nio/HeapLongBuffer", "java/nio/LongBuffer", {}, {}},
        {"java/nio/HeapFloatBuffer", "java/nio/FloatBuffer", {}, {}},
        {"java/nio/HeapDoubleBuffer", "java/nio/DoubleBuffer", {}, {}},
        {"pelora/NativePointerObject", "java/lang/Object", {{"nativePointer", "J"}}, {}},
        {"pelora/Pointer", "pelora/NativePointerObject",
         {{"buffer", "Ljava/nio/Buffer;"}, {"pointers", "[Lpelora/NativePointerObject;"}, {"byteOffset", "J"}}, {}},
        // What the Java tests use as a pointer object that is not a pelora/Pointer.
        {"pelora/TestPointers$1", "pelora/NativePointerObject", {}, {}},
        {"pelora/tavic/TypedPointer", "pelora/Pointer", {}, {}},
        {"pelora/tavic/Rararu", "java/lang/Object", {}, {}},
        {"pelora/cuComplex", "java/lang/Object", {{"x", "F"}, {"y", "F"}}, {}},
        {"pelora/cuDoubleComplex", "java/lang/Object", {{"x", "D"}, {"y", "D"}}, {}},
        {"pelora/tavic/NppiPoint", "java/lang/Object", {{"x", "I"}, {"y", "I"}}, {}},
        {"pelora/tavic/NppiSize", "java/lang/Object", {{"width", "I"}, {"height", "I"}}, {}},
        {"pelora/tavic/NppiRect", "java/lang/Object", {{"x", "I"}, {"y", "I"}, {"width", "I"}, {"height", "I"}}, {}},
        {"pelora/tavic/types/Npp16sc", "java/lang/Object", {{"re", "S"}, {"im", "S"}}, {}},
        {"pelora/tavic/types/Npp32sc", "java/lang/Object", {{"re", "I"}, {"im", "I"}}, {}},
        {"pelora/tavic/types/Npp64sc", "java/lang/Object", {{"re", "J"}, {"im", "J"}}, {}},
        {"pelora/tavic/types/Npp32fc", "java/lang/Object", {{"re", "F"}, {"im", "F"}}, {}},
        {"pelora/tavic/types/Npp64fc", "java/lang/Object", {{"re", "D"}, {"im", "D"}}, {}},
    };
    return rows;
}

// Classes with a constructor of no arguments (Java's default or declared).
bool hasDefaultConstructor(const std::string& name)
{
    // The rfind with position 0 tests for a prefix, so everything under java/nio/ is left out,
    // buffers and the exception there alike.
    return name.rfind("java/nio/", 0) != 0 && name != "java/lang/Class" && name != "pelora/tavic/Rararu";
}

bool isThrowableName(const std::string& name)
{
    // Decides which classes get a constructor taking a String. It goes by the name alone, so a new
    // row with "Error" or "Exception" in its name gets that constructor whatever its superclass
    // is.
    return name.find("Exception") != std::string::npos || name.find("Error") != std::string::npos
        || name == "java/lang/Throwable";
}

// The library sees only a pointer to env, and owner() casts that pointer back to the FakeEnv. This
// works because env is the first member, so it must stay first.
struct FakeEnv {
    JNIEnv_ env;
    FakeJvm::Impl* impl;
};

// Same arrangement as FakeEnv: vm has to remain the first member, since GetEnv and
// AttachCurrentThread cast the JavaVM pointer back.
struct FakeVm {
    JavaVM_ vm;
    FakeJvm::Impl* impl;
};

} // namespace

// The whole state of one VM. The environment structures point back into it once the constructor
// has run, so an Impl must not be moved or copied to another address afterwards.
struct FakeJvm::Impl {
    FakeEnv fenv;
    FakeVm fvm;
    JNINativeInterface_ table;
    JNIInvokeInterface_ invokeTable;
    // With any value but JNI_OK, GetEnv also hands back a null environment.
    jint getEnvAnswer = JNI_OK;
    jint askedVersion = 0;

    std::vector<std::unique_ptr<Class>> classes;
    // Entry i reflects classes[i]. The two vectors must grow together, because a handle is
    // computed from the size of classes but resolved in classObjects.
    std::vector<std::unique_ptr<Object>> classObjects;  // one per class, by index
    std::map<std::string, Class*> byName;
    std::vector<std::unique_ptr<Object>> objects;
    // Handle of the exception waiting to be seen by the caller, null when there is none.
    jobject pending = nullptr;
    // An array address handed to the library and not yet given back. The critical flag keeps the
    // two Get/Release pairs of JNI apart, even when both hold the same array.
    struct Hold {
        jobject array;
        void* address;
        bool critical;
    };
    std::vector<Hold> holds;
    std::vector<std::string> misuse;

    void misused(const std::string& what)
    {
        // Messages after the hundredth are dropped, so a loop that misuses JNI cannot grow the
        // list without end. A list of 100 therefore means 100 or more.
        if (misuse.size() < 100) {
            misuse.push_back(what);
        }
    }

    // --- classes ---------------------------------------------------------

    Class* addClass(const std::string& name, Class* super)
    {
        auto c = std::make_unique<Class>();
        c->name = name;
        c->super = super;
        // Copies the count as it is now, so fields added to the superclass later would collide
        // with the slots of this class.
        c->fieldCount = super ? super->fieldCount : 0;
        auto o = std::make_unique<Object>();
        o->reflects = c.get();
        auto classClass = byName.find("java/lang/Class");
        o->cls = classClass != byName.end() ? classClass->second : nullptr;  // set for the first ones below
        // Computed before the push_back below, hence the + 1: with no classes yet the handle is
        // 0x100010, which object() resolves to classObjects[0].
        c->handle = reinterpret_cast<jobject>(kClassBase + kStride * (classes.size() + 1));
        Class* raw = c.get();
        byName[name] = raw;
        classes.push_back(std::move(c));
        classObjects.push_back(std::move(o));
        return raw;
    }

    void defineClasses()
    {
        // Three steps for a row: create the class, give its fields slots, then add the listed
        // methods and the implied constructors.
        for (const ClassRow& row : classRows()) {
            Class* c = addClass(row.name, row.super ? byName.at(row.super) : nullptr);
            for (const auto& f : row.fields) {
                // Slots continue those of the superclass. NativePointerObject puts nativePointer
                // in slot 0 and ends with a count of 1; Pointer then gives buffer, pointers and
                // byteOffset the slots 1, 2 and 3 and ends with 4. One slot number thus fits an
                // object of the class and of its subclasses.
                c->fields.push_back(std::unique_ptr<Field>(new Field{c, f.first, f.second, c->fieldCount++}));
            }
            for (const auto& m : row.methods) {
                c->methods.push_back(std::unique_ptr<Method>(
                    new Method{c, m.first.first, m.first.second, m.second}));
            }
            // java/lang/Object is excluded because its row already lists the constructor;
            // otherwise it would have two equal ones.
            if (hasDefaultConstructor(c->name) && row.name != std::string("java/lang/Object")) {
                c->methods.push_back(std::unique_ptr<Method>(new Method{c, "<init>", "()V", Behaviour::Nothing}));
            }
            if (isThrowableName(c->name)) {
                c->methods.push_back(std::unique_ptr<Method>(
                    new Method{c, "<init>", "(Ljava/lang/String;)V", Behaviour::ThrowableInit}));
            }
        }
        Class* classClass = byName.at("java/lang/Class");
        // java/lang/Object and java/lang/Class were added before the name java/lang/Class could be
        // found, so their class objects still have a null cls.
        for (auto& o : classObjects) {
            o->cls = classClass;
        }
    }

    // The class of a JNI name, array classes made when first asked for;
    // null when there is no such class.
    Class* classNamed(const std::string& name)
    {
        auto it = byName.find(name);
        if (it != byName.end()) {
            return it->second;
        }
        // From here on only array names can succeed. An ordinary class that classRows() does not
        // list is unknown.
        if (name.size() < 2 || name[0] != '[') {
            return nullptr;
        }
        Class* component = nullptr;
        char type = name[1];
        if (type == '[') {
            component = classNamed(name.substr(1));
            type = 'L';
        } else if (type == 'L' && name.back() == ';') {
            // Cuts off the leading "[L" and the final ";". For [Ljava/lang/String; that is 19
            // characters, of which 16 remain, java/lang/String.
            component = classNamed(name.substr(2, name.size() - 3));
        } else if (name.size() != 2 || std::strchr("ZBCSIJFD", type) == nullptr) {
            // Reached by names such as [II, with characters after a primitive code, and [V, whose
            // letter is not an element type.
            return nullptr;
        }
        // An array class exists only if its element class does, so an unknown element makes the
        // whole name unknown.
        if (type == 'L' && component == nullptr) {
            return nullptr;
        }
        // The superclass of an array class is java/lang/Object, whatever its elements are, so
        // isSubclass() does not relate two different array classes to each other.
        Class* c = addClass(name, byName.at("java/lang/Object"));
        c->arrayType = type;
        c->component = component;
        return c;
    }

    static std::string arrayClassName(const std::string& element)
    {
        if (element.size() == 1 || element[0] == '[') {
            return "[" + element;
        }
        return "[L" + element + ";";
    }

    // --- references ------------------------------------------------------

    // The object of a reference; null (recorded as misuse unless quiet) for
    // a reference that is not one of a live object.
    Object* object(jobject ref, const char* function, bool quiet = false)
    {
        // The reference is only taken apart as a number, never followed. 0x800030 is 0x30 above
        // the object base, divided by the stride that is 3, so the answer is objects[2]. A value
        // off the stride, index 0 and an index past the end all fall through to the report below.
        auto v = reinterpret_cast<std::uintptr_t>(ref);
        if (v >= kClassBase && v < kObjectBase && (v - kClassBase) % kStride == 0) {
            std::size_t i = (v - kClassBase) / kStride;
            if (i >= 1 && i <= classObjects.size()) {
                return classObjects[i - 1].get();
            }
        } else if (v >= kObjectBase && (v - kObjectBase) % kStride == 0) {
            std::size_t i = (v - kObjectBase) / kStride;
            if (i >= 1 && i <= objects.size() && objects[i - 1]) {
                return objects[i - 1].get();
            }
        }
        // Null gives null without a report, since many JNI functions accept it. A function that
        // must not get null has to record that itself, as arrayObject() and field() do.
        if (ref != nullptr && !quiet) {
            char b[40];
            std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
            misused(std::string(function) + " with an unknown reference 0x" + b);
        }
        return nullptr;
    }

    Class* classOf(jclass ref, const char* function)
    {
        Object* o = object(ref, function);
        // Null and unknown references have been dealt with by object(); this catches a live object
        // that is passed where a class is expected.
        if (o != nullptr && o->reflects == nullptr) {
            misused(std::string(function) + " with an object that is not a class");
        }
        return o ? o->reflects : nullptr;
    }

    jobject add(std::unique_ptr<Object> o)
    {
        // Pushing first makes the size the 1-based index of the new object. The new object is then
        // objects.back(), which several callers use to fill it in; they must do so before anything
        // else is added. Object pointers stay valid when the vector grows, because it holds
        // unique_ptrs.
        objects.push_back(std::move(o));
        return reinterpret_cast<jobject>(kObjectBase + kStride * objects.size());
    }

    jobject instance(Class* c)
    {
        auto o = std::make_unique<Object>();
        o->cls = c;
        // All slots start as zero, null or false, as Java initialises fields. No constructor runs
        // here.
        o->fields.assign(static_cast<std::size_t>(c->fieldCount), jvalue{});
        return add(std::move(o));
    }

    jobject string(const std::string& text)
    {
        jobject s = instance(byName.at("java/lang/String"));
        // Valid because instance() has just put the string at the back.
        objects.back()->text = text;
        return s;
    }

    jobject primitiveArray(char type, jsize n)
    {
        // The type must be one of the eight primitive codes and n must not be negative, since n is
        // converted to an unsigned size below. Three bytes still get 8 bytes of storage, three
        // ints get 12; length is 3 in both cases.
        auto o = std::make_unique<Object>();
        o->cls = classNamed(std::string("[") + type);
        o->length = n;
        // never empty, so that an empty array too has an address to hold
        o->data.assign(std::max<std::size_t>(8, elementSize(type) * static_cast<std::size_t>(n)), 0);
        return add(std::move(o));
    }

    static bool isSubclass(const Class* c, const Class* of)
    {
        // A class counts as a subclass of itself, which both IsAssignableFrom and IsInstanceOf
        // rely on.
        for (; c != nullptr; c = c->super) {
            if (c == of) {
                return true;
            }
        }
        return false;
    }

    // --- exceptions ------------------------------------------------------

    void raise(const char* className, const std::string& message)
    {
        if (pending != nullptr) {
            return;  // a JVM keeps the first; the library must not get here
        }
        // The name has to be one from classRows(), or the map's at() throws. The throwable is made
        // without running a constructor, so the message is set directly.
        pending = instance(byName.at(className));
        objects.back()->text = message;
    }

    // --- members -----------------------------------------------------------

    Field* field(Object* o, jfieldID id, char type, const char* function)
    {
        // The ID is compared with the address of each field before anything is read through it, so
        // a stray value is reported here and not followed.
        auto* f = reinterpret_cast<Field*>(id);
        bool known = false;
        for (const auto& c : classes) {
            for (const auto& g : c->fields) {
                known = known || g.get() == f;
            }
        }
        if (!known) {
            misused(std::string(function) + " with an unknown field ID");
            return nullptr;
        }
        if (o == nullptr) {
            misused(std::string(function) + " of field " + f->name + " on null");
            return nullptr;
        }
        // Array fields are read and written with the Object functions, so
        // "[Lpelora/NativePointerObject;" has to match 'L'. For other signatures the first letter
        // is already the code.
        char sig = f->signature[0] == '[' ? 'L' : f->signature[0];
        if (sig != type) {
            misused(std::string(function) + " of field " + f->name + " which has signature " + f->signature);
            return nullptr;
        }
        // Needed before the slot is used: on an object of an unrelated class the index could lie
        // outside its fields.
        if (!isSubclass(o->cls, f->owner)) {
            misused(std::string(function) + " of field " + f->owner->name + "." + f->name + " on a "
                + o->cls->name);
            return nullptr;
        }
        return f;
    }

    Method* method(Object* self, jmethodID id, const char* function)
    {
        // Same search by address as in field(). A null ID matches no method and is reported as
        // unknown too.
        auto* m = reinterpret_cast<Method*>(id);
        bool known = false;
        for (const auto& c : classes) {
            for (const auto& n : c->methods) {
                known = known || n.get() == m;
            }
        }
        if (!known) {
            misused(std::string(function) + " with an unknown method ID");
            return nullptr;
        }
        // A class object passes for methods of java/lang/Class, since its cls is that class; for
        // methods of java/lang/Object any non-null object passes.
        if (self == nullptr || !isSubclass(self->cls, m->owner)) {
            misused(std::string(function) + " of " + m->owner->name + "." + m->name + " on "
                + (self ? self->cls->name : std::string("null")));
            return nullptr;
        }
        return m;
    }

    // Runs a method; arguments as jvalues in the order of its signature.
    jvalue invoke(Object* self, Method* m, const jvalue* args)
    {
        // Starts zeroed, so a method that returns nothing, or that raises, answers zero or null.
        // The callers have checked self and m with method() and pass room for at least one
        // argument.
        jvalue r{};
        switch (m->behaviour) {
        case Behaviour::Nothing:
            break;
        case Behaviour::ThrowableInit: {
            // A null message is resolved quietly to null and stored as an empty text.
            Object* s = object(args[0].l, "Throwable(String)");
            self->text = s ? s->text : "";
            break;
        }
        case Behaviour::GetClass:
            r.l = self->reflects ? byName.at("java/lang/Class")->handle : self->cls->handle;
            break;
        case Behaviour::ComponentType:
            // primitive classes are not modelled: their arrays answer null
            r.l = self->reflects && self->reflects->component ? self->reflects->component->handle : nullptr;
            break;
        case Behaviour::NewInstance:
            // The fields are zeroed by instance(), and no constructor needs to run because those
            // without arguments do nothing here.
            r.l = self->reflects ? instance(self->reflects) : nullptr;
            break;
        case Behaviour::ClassName: {
            // Class.getName() uses dots: java/lang/String becomes java.lang.String, and
            // [Ljava/lang/String; becomes [Ljava.lang.String;.
            std::string n = self->reflects ? self->reflects->name : "";
            for (char& c : n) {
                c = c == '/' ? '.' : c;
            }
            r.l = string(n);
            break;
        }
        case Behaviour::StringBytes: {
            std::string t = self->text;
            r.l = primitiveArray('B', static_cast<jsize>(t.size()));
            // The new array is at the back of objects, and its storage is at least as long as the
            // text.
            std::memcpy(objects.back()->data.data(), t.data(), t.size());
            break;
        }
        case Behaviour::Message:
            // A missing message and an empty one are both kept as empty text, so either gives
            // null.
            r.l = self->text.empty() ? nullptr : string(self->text);
            break;
        case Behaviour::IsDirect:
            r.z = self->direct ? JNI_TRUE : JNI_FALSE;
            break;
        case Behaviour::HasArray:
            r.z = self->array != nullptr && !self->readOnly ? JNI_TRUE : JNI_FALSE;
            break;
        case Behaviour::BufferArray:
            // Checked first, because a read-only buffer does wrap an array and would otherwise
            // give it away. A direct buffer has none and takes the second branch. In both cases
            // the result stays null and the exception is left pending.
            if (self->readOnly) {
                raise("java/nio/ReadOnlyBufferException", "");
            } else if (self->array == nullptr) {
                raise("java/lang/UnsupportedOperationException", "");
            } else {
                r.l = self->array;
            }
            break;
        }
        return r;
    }

    // The parameter types of a method signature, 'L' for every reference.
    static std::string parameterTypes(const std::string& signature)
    {
        std::string out;
        for (std::size_t i = 1; i < signature.size() && signature[i] != ')'; i++) {
            char c = signature[i];
            bool array = false;
            while (c == '[') {
                array = true;
                c = signature[++i];
            }
            if (c == 'L') {
                i = signature.find(';', i);
            }
            out += array ? 'L' : c;
        }
        return out;
    }

    // The arguments of a signature, taken from a va_list.
    static std::vector<jvalue> arguments(const std::string& signature, va_list ap)
    {
        std::vector<jvalue> out;
        // The arguments must be taken in signature order and with their promoted types, because
        // reading a va_list with a wrong type or size is undefined behaviour.
        for (char c : parameterTypes(signature)) {
            jvalue v{};
            if (c == 'L') {
                v.l = va_arg(ap, jobject);
            } else if (c == 'J') {
                v.j = va_arg(ap, jlong);
            } else if (c == 'F') {
                // C varargs promote float to double, so it has to be fetched as double and
                // narrowed again.
                v.f = static_cast<jfloat>(va_arg(ap, double));
            } else if (c == 'D') {
                v.d = va_arg(ap, double);
            } else if (c == 'I') {
                v.i = va_arg(ap, jint);
            } else {
                v.i = va_arg(ap, int);  // Z, B, C, S arrive as int
            }
            out.push_back(v);
        }
        return out;
    }
};

namespace {

using Impl = FakeJvm::Impl;

// Works only for the JNIEnv inside a FakeEnv, that is, one handed out by this VM.
Impl& owner(JNIEnv* env)
{
    return *reinterpret_cast<FakeEnv*>(env)->impl;
}

// --- a JNI function this VM does not serve ------------------------------------

template <std::size_t Slot>
void* JNICALL unserved()
{
    // Flushed first, so that the test output written so far comes before the message.
    std::fflush(stdout);
    // Four reserved pointers stand before the first function in the JNI table, hence Slot - 4:
    // slot 4 is GetVersion, function 0.
    std::fprintf(stderr, "fake JVM: the library called %s, which this VM does not serve\n",
        rararu_test::jniFunctionName(static_cast<rararu_test::JniFunction>(Slot - 4)));
    std::fflush(stderr);
    std::exit(3);
}

// Each slot gets its own instance of unserved(), and that is how the message can name the
// function. It overwrites the whole table, so it has to run before the served functions are
// entered.
template <std::size_t... Slot>
void fillUnserved(void** slots, std::index_sequence<Slot...>)
{
    ((slots[Slot] = reinterpret_cast<void*>(&unserved<Slot>)), ...);
}

// --- versions, classes, exceptions ----------------------------------------------

jint JNICALL GetVersion(JNIEnv*) { return JNI_VERSION_1_8; }

jclass JNICALL FindClass(JNIEnv* env, const char* name)
{
    Impl& p = owner(env);
    Class* c = name ? p.classNamed(name) : nullptr;
    // Covers a null name as well as an unknown one; both leave a NoClassDefFoundError pending.
    if (c == nullptr) {
        p.raise("java/lang/NoClassDefFoundError", name ? name : "");
        return nullptr;
    }
    return static_cast<jclass>(c->handle);
}

jclass JNICALL GetSuperclass(JNIEnv* env, jclass cls)
{
    Class* c = owner(env).classOf(cls, "GetSuperclass");
    // Null for java/lang/Object, which has no superclass, and for a reference that is not a class.
    return c && c->super ? static_cast<jclass>(c->super->handle) : nullptr;
}

jboolean JNICALL IsAssignableFrom(JNIEnv* env, jclass sub, jclass sup)
{
    Impl& p = owner(env);
    Class* a = p.classOf(sub, "IsAssignableFrom");
    Class* b = p.classOf(sup, "IsAssignableFrom");
    return a && b && Impl::isSubclass(a, b) ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL Throw(JNIEnv* env, jthrowable t)
{
    Impl& p = owner(env);
    if (p.object(t, "Throw") == nullptr) {
        return -1;
    }
    // Replaces an exception that is already pending, unlike raise(), which keeps the first one.
    p.pending = t;
    return 0;
}

jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message)
{
    Impl& p = owner(env);
    Class* c = p.classOf(cls, "ThrowNew");
    // classOf() is silent about a null class, so the message below is the one that records it.
    if (c == nullptr || !Impl::isSubclass(c, p.byName.at("java/lang/Throwable"))) {
        p.misused("ThrowNew with a class that is not a Throwable");
        return -1;
    }
    p.pending = p.instance(c);
    p.objects.back()->text = message ? message : "";
    return 0;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* env) { return static_cast<jthrowable>(owner(env).pending); }

void JNICALL ExceptionDescribe(JNIEnv* env)
{
    Impl& p = owner(env);
    // With nothing pending the handle is null and nothing is printed.
    if (Object* o = p.object(p.pending, "ExceptionDescribe")) {
        std::fprintf(stderr, "Exception %s: %s\n", o->cls->name.c_str(), o->text.c_str());
    }
    // Describing an exception also clears it, as in the JVM, so a later ExceptionCheck answers
    // false.
    p.pending = nullptr;
}

void JNICALL ExceptionClear(JNIEnv* env) { owner(env).pending = nullptr; }

jboolean JNICALL ExceptionCheck(JNIEnv* env) { return owner(env).pending != nullptr ? JNI_TRUE : JNI_FALSE; }

void JNICALL FatalError(JNIEnv*, const char* message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "fake JVM: FatalError: %s\n", message ? message : "");
    std::exit(3);
}

// --- references ---------------------------------------------------------------------
// A reference is the object's handle, whatever its kind.

jint JNICALL PushLocalFrame(JNIEnv*, jint) { return 0; }
// Frames are not modelled: objects live until FakeJvm::release(), so popping one frees nothing and
// the result keeps its handle.
jobject JNICALL PopLocalFrame(JNIEnv*, jobject result) { return result; }
jint JNICALL EnsureLocalCapacity(JNIEnv*, jint) { return 0; }

// Serves global, local and weak references alike, and always reports under the name NewGlobalRef.
// The handle comes back unchanged, so a reference of any kind can be used in place of another.
jobject JNICALL NewRef(JNIEnv* env, jobject o)
{
    owner(env).object(o, "NewGlobalRef");
    return o;
}

// Only checks the handle; the object stays usable afterwards. The name in the message is the same
// for the three kinds of reference.
void JNICALL DeleteRef(JNIEnv* env, jobject o) { owner(env).object(o, "DeleteLocalRef"); }

// An object has exactly one handle, so comparing the handles is enough.
jboolean JNICALL IsSameObject(JNIEnv*, jobject a, jobject b) { return a == b ? JNI_TRUE : JNI_FALSE; }

jobjectRefType JNICALL GetObjectRefType(JNIEnv* env, jobject o)
{
    return owner(env).object(o, "GetObjectRefType") ? JNILocalRefType : JNIInvalidRefType;
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm)
{
    *vm = &owner(env).fvm.vm;
    return 0;
}

// Locks are not modelled, and missing or extra exits are not noticed.
jint JNICALL MonitorEnter(JNIEnv*, jobject) { return 0; }
jint JNICALL MonitorExit(JNIEnv*, jobject) { return 0; }

// --- objects ----------------------------------------------------------------------

jobject JNICALL AllocObject(JNIEnv* env, jclass cls)
{
    Impl& p = owner(env);
    Class* c = p.classOf(cls, "AllocObject");
    return c ? p.instance(c) : nullptr;
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject o)
{
    Impl& p = owner(env);
    Object* x = p.object(o, "GetObjectClass");
    if (x == nullptr) {
        return nullptr;
    }
    return static_cast<jclass>(x->cls->handle);
}

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject o, jclass cls)
{
    Impl& p = owner(env);
    Class* c = p.classOf(cls, "IsInstanceOf");
    // In JNI null can be cast to any class, so the answer is true. The class argument has been
    // checked by then, so a bad one is recorded even for a null object.
    if (o == nullptr) {
        return JNI_TRUE;
    }
    Object* x = p.object(o, "IsInstanceOf");
    return x && c && Impl::isSubclass(x->cls, c) ? JNI_TRUE : JNI_FALSE;
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    Impl& p = owner(env);
    Class* c = p.classOf(cls, "GetMethodID");
    bool constructor = std::strcmp(name, "<init>") == 0;
    // Constructors are not inherited, so for <init> the loop ends after the class itself. Other
    // methods are searched upwards: getClass is found for any class through java/lang/Object.
    for (Class* k = c; k != nullptr; k = constructor ? nullptr : k->super) {
        for (const auto& m : k->methods) {
            if (m->name == name && m->signature == signature) {
                return reinterpret_cast<jmethodID>(m.get());
            }
        }
    }
    // Also reached when cls was not a class: the loop then has nothing to search.
    p.raise("java/lang/NoSuchMethodError", name);
    return nullptr;
}

jfieldID JNICALL GetFieldID(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    Impl& p = owner(env);
    // Starts at the class itself, so a subclass field is found before a superclass field of the
    // same name and signature.
    for (Class* k = p.classOf(cls, "GetFieldID"); k != nullptr; k = k->super) {
        for (const auto& f : k->fields) {
            if (f->name == name && f->signature == signature) {
                return reinterpret_cast<jfieldID>(f.get());
            }
        }
    }
    p.raise("java/lang/NoSuchFieldError", name);
    return nullptr;
}

// The method of an ID, without checking it (callers check it with method()).
Method* unchecked(jmethodID id)
{
    return reinterpret_cast<Method*>(id);
}

jobject newObjectWith(Impl& p, jclass cls, jmethodID id, std::vector<jvalue> args)
{
    Class* c = p.classOf(cls, "NewObject");
    if (c == nullptr) {
        return nullptr;
    }
    // The object is created before the ID is checked, because method() needs an object to compare
    // the owner with. If the check fails, the object stays in the list unused until release().
    jobject o = p.instance(c);
    Object* x = p.objects.back().get();
    Method* m = p.method(x, id, "NewObject");
    if (m == nullptr || m->name != "<init>") {
        return nullptr;
    }
    // Makes args.data() point at a zeroed element even for a constructor without arguments, since
    // invoke() may read args[0].
    args.resize(std::max<std::size_t>(args.size(), 1));
    p.invoke(x, m, args.data());
    return o;
}

jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list ap)
{
    Impl& p = owner(env);
    std::vector<jvalue> a;
    // With a null ID there is no signature to read the arguments by. The list stays empty, and
    // method() reports the ID later.
    if (id != nullptr) {
        a = Impl::arguments(unchecked(id)->signature, ap);
    }
    return newObjectWith(p, cls, id, a);
}

jobject JNICALL NewObjectA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args)
{
    std::vector<jvalue> a;
    if (id != nullptr) {
        // The caller's array carries no length; the number of values to copy is the number of
        // parameter types in the signature.
        a.assign(args, args + Impl::parameterTypes(unchecked(id)->signature).size());
    }
    return newObjectWith(owner(env), cls, id, a);
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID id, ...)
{
    va_list ap;
    va_start(ap, id);
    jobject o = NewObjectV(env, cls, id, ap);
    va_end(ap);
    return o;
}

// Call<Type>Method, V and A: the method run on the object.
template <class R>
R fromValue(const jvalue& v)
{
    // Picks the union member at compile time by the return type. What is not listed is read as a
    // double, so a new type needs its own branch before the last one.
    if constexpr (std::is_same<R, jobject>::value) return v.l;
    else if constexpr (std::is_same<R, jboolean>::value) return v.z;
    else if constexpr (std::is_same<R, jbyte>::value) return v.b;
    else if constexpr (std::is_same<R, jchar>::value) return v.c;
    else if constexpr (std::is_same<R, jshort>::value) return v.s;
    else if constexpr (std::is_same<R, jint>::value) return v.i;
    else if constexpr (std::is_same<R, jlong>::value) return v.j;
    else if constexpr (std::is_same<R, jfloat>::value) return v.f;
    else return v.d;
}

template <class R>
R callWith(JNIEnv* env, jobject o, jmethodID id, std::vector<jvalue> args)
{
    Impl& p = owner(env);
    Object* self = p.object(o, "CallMethod");
    Method* m = p.method(self, id, "CallMethod");
    // Stays zero when method() refuses the call, so a refused call answers 0, false or null and
    // leaves a misuse entry but no exception.
    jvalue r{};
    if (m != nullptr) {
        args.resize(std::max<std::size_t>(args.size(), 1));
        r = p.invoke(self, m, args.data());
    }
    if constexpr (!std::is_void<R>::value) {
        return fromValue<R>(r);
    }
}

template <class R>
R JNICALL callV(JNIEnv* env, jobject o, jmethodID id, va_list ap)
{
    std::vector<jvalue> a;
    if (id != nullptr) {
        a = Impl::arguments(unchecked(id)->signature, ap);
    }
    return callWith<R>(env, o, id, a);
}

template <class R>
R JNICALL callA(JNIEnv* env, jobject o, jmethodID id, const jvalue* args)
{
    std::vector<jvalue> a;
    if (id != nullptr) {
        a.assign(args, args + Impl::parameterTypes(unchecked(id)->signature).size());
    }
    return callWith<R>(env, o, id, a);
}

template <class R>
R JNICALL call(JNIEnv* env, jobject o, jmethodID id, ...)
{
    va_list ap;
    va_start(ap, id);
    // A void result cannot be kept in a variable, hence two branches; both have to reach va_end
    // after the arguments have been read.
    if constexpr (std::is_void<R>::value) {
        callV<R>(env, o, id, ap);
        va_end(ap);
    } else {
        R r = callV<R>(env, o, id, ap);
        va_end(ap);
        return r;
    }
}

// Get<Type>Field and Set<Type>Field.
template <class T, char Type>
T JNICALL getFieldHook(JNIEnv* env, jobject o, jfieldID id)
{
    Impl& p = owner(env);
    Object* x = p.object(o, "GetField");
    // field() copes with a null object, so x needs no check of its own. When it returns a field, x
    // is live and has that slot.
    Field* f = p.field(x, id, Type, "GetField");
    return f ? fromValue<T>(x->fields[static_cast<std::size_t>(f->slot)]) : T{};
}

template <class T, char Type>
void JNICALL setFieldHook(JNIEnv* env, jobject o, jfieldID id, T value)
{
    Impl& p = owner(env);
    Object* x = p.object(o, "SetField");
    Field* f = p.field(x, id, Type, "SetField");
    if (f == nullptr) {
        return;
    }
    jvalue& v = x->fields[static_cast<std::size_t>(f->slot)];
    // Clears the whole union first, because a value can be shorter than it: after storing a 2-byte
    // short the remaining bytes are zero and not left over from an earlier value. Tests that read
    // the slot as a jvalue then see defined contents.
    v = jvalue{};
    std::memcpy(&v, &value, sizeof value);
}

// --- strings --------------------------------------------------------------------------

jstring JNICALL NewStringUTF(JNIEnv* env, const char* chars)
{
    return static_cast<jstring>(owner(env).string(chars ? chars : ""));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring s)
{
    Object* o = owner(env).object(s, "GetStringLength");
    // Counts the stored bytes, just as GetStringUTFLength does. That equals the number of Java
    // chars as long as the text is ASCII.
    return o ? static_cast<jsize>(o->text.size()) : 0;
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring s)
{
    Object* o = owner(env).object(s, "GetStringUTFLength");
    return o ? static_cast<jsize>(o->text.size()) : 0;
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy)
{
    Object* o = owner(env).object(s, "GetStringUTFChars");
    if (isCopy != nullptr) {
        *isCopy = JNI_FALSE;
    }
    // Points into the object itself, so it is valid until the string is dropped by release().
    // String characters are not entered in holds, and releasing them does nothing.
    return o ? o->text.c_str() : nullptr;
}

void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char*) {}

// --- arrays -----------------------------------------------------------------------------

Object* arrayObject(Impl& p, jobject a, const char* function, char type = 0)
{
    // Common check of the array functions. A type of 0 accepts any array; otherwise the element
    // type must match exactly, so asking for the ints of a float array is recorded as misuse.
    Object* o = p.object(a, function);
    if (o != nullptr && (o->cls->arrayType == 0 || (type != 0 && o->cls->arrayType != type))) {
        p.misused(std::string(function) + " on a " + o->cls->name);
        return nullptr;
    }
    // Unknown references were already recorded by object(), but null was not, and no array
    // function here accepts it.
    if (o == nullptr && a == nullptr) {
        p.misused(std::string(function) + " on null");
    }
    return o;
}

jsize JNICALL GetArrayLength(JNIEnv* env, jarray a)
{
    Object* o = arrayObject(owner(env), a, "GetArrayLength");
    return o ? o->length : 0;
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize n, jclass element, jobject initial)
{
    Impl& p = owner(env);
    Class* e = p.classOf(element, "NewObjectArray");
    if (e == nullptr) {
        return nullptr;
    }
    // Tested before the length is converted to an unsigned size, where -1 would become a huge
    // number.
    if (n < 0) {
        p.raise("java/lang/NegativeArraySizeException", std::to_string(n));
        return nullptr;
    }
    auto o = std::make_unique<Object>();
    o->cls = p.classNamed(Impl::arrayClassName(e->name));
    o->length = n;
    // All elements share the one initial reference, which may be null.
    o->elements.assign(static_cast<std::size_t>(n), initial);
    return static_cast<jobjectArray>(p.add(std::move(o)));
}

bool inBounds(Impl& p, Object* o, jsize index, jsize count = 1)
{
    // Subtracting avoids the overflow that index + count could cause. With length 5, index 3 and
    // count 2 pass, since 3 is not above 3, while index 4 and count 2 fail. Index 5 with count 0
    // passes: an empty range may start at the end.
    if (index < 0 || count < 0 || index > o->length - count) {
        p.raise("java/lang/ArrayIndexOutOfBoundsException",
            "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(o->length));
        return false;
    }
    return true;
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize i)
{
    Impl& p = owner(env);
    Object* o = arrayObject(p, a, "GetObjectArrayElement", 'L');
    return o && inBounds(p, o, i) ? o->elements[static_cast<std::size_t>(i)] : nullptr;
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize i, jobject v)
{
    Impl& p = owner(env);
    Object* o = arrayObject(p, a, "SetObjectArrayElement", 'L');
    if (o && inBounds(p, o, i)) {
        o->elements[static_cast<std::size_t>(i)] = v;
    }
}

template <class A, char Type>
A JNICALL newArrayHook(JNIEnv* env, jsize n)
{
    Impl& p = owner(env);
    // Has to come first, because primitiveArray() does not check the length.
    if (n < 0) {
        p.raise("java/lang/NegativeArraySizeException", std::to_string(n));
        return nullptr;
    }
    return static_cast<A>(p.primitiveArray(Type, n));
}

template <class A, class E, char Type>
E* JNICALL getElements(JNIEnv* env, A a, jboolean* isCopy)
{
    Impl& p = owner(env);
    Object* o = arrayObject(p, a, "GetArrayElements", Type);
    if (o == nullptr) {
        return nullptr;
    }
    if (isCopy != nullptr) {
        *isCopy = JNI_FALSE;
    }
    // One hold per call, so getting the same array twice needs two releases before openHolds() is
    // back where it was.
    p.holds.push_back({a, o->data.data(), false});
    // This is the array's own storage, not a copy. Writes are visible at once, and a release with
    // JNI_ABORT does not take them back.
    return reinterpret_cast<E*>(o->data.data());
}

void releaseHold(Impl& p, void* address, bool critical, jint mode, const char* function)
{
    // An unknown mode is recorded, but the release goes on and closes the hold like mode 0.
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
        p.misused(std::string(function) + " with mode " + std::to_string(mode));
    }
    // Finds the hold by address and kind; the array argument of the JNI call plays no part. An
    // address obtained as critical cannot be released with the ordinary function, and the other
    // way round.
    for (auto it = p.holds.begin(); it != p.holds.end(); ++it) {
        if (it->address == address && it->critical == critical) {
            // JNI_COMMIT writes back without giving up the address, so the hold stays open and a
            // final release is still expected.
            if (mode != JNI_COMMIT) {
                p.holds.erase(it);
            }
            return;
        }
    }
    p.misused(std::string(function) + " of an address no hold handed out");
}

template <class A, class E>
void JNICALL releaseElements(JNIEnv* env, A, E* elements, jint mode)
{
    releaseHold(owner(env), elements, false, mode, "ReleaseArrayElements");
}

template <class A, class E, char Type>
void JNICALL getRegion(JNIEnv* env, A a, jsize start, jsize n, E* buffer)
{
    Impl& p = owner(env);
    Object* o = arrayObject(p, a, "GetArrayRegion", Type);
    // start and n count elements; they become byte offsets only after the check. For ints, start 2
    // and n 3 copy 12 bytes from offset 8. When the range is refused, nothing is copied and the
    // exception is pending.
    if (o && inBounds(p, o, start, n)) {
        std::memcpy(buffer, o->data.data() + sizeof(E) * static_cast<std::size_t>(start),
            sizeof(E) * static_cast<std::size_t>(n));
    }
}

template <class A, class E, char Type>
void JNICALL setRegion(JNIEnv* env, A a, jsize start, jsize n, const E* buffer)
{
    Impl& p = owner(env);
    Object* o = arrayObject(p, a, "SetArrayRegion", Type);
    if (o && inBounds(p, o, start, n)) {
        std::memcpy(o->data.data() + sizeof(E) * static_cast<std::size_t>(start), buffer,
            sizeof(E) * static_cast<std::size_t>(n));
    }
}

void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray a, jboolean* isCopy)
{
    Impl& p = owner(env);
    Object* o = arrayObject(p, a, "GetPrimitiveArrayCritical");
    // The call above was made without a type, so any array gets here. Arrays of references, nested
    // arrays included, keep their elements elsewhere and have no storage to hand out.
    if (o == nullptr || o->cls->arrayType == 'L') {
        if (o != nullptr) {
            p.misused("GetPrimitiveArrayCritical of an object array");
        }
        return nullptr;
    }
    if (isCopy != nullptr) {
        *isCopy = JNI_FALSE;
    }
    p.holds.push_back({a, o->data.data(), true});
    return o->data.data();
}

void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray, void* address, jint mode)
{
    releaseHold(owner(env), address, true, mode, "ReleasePrimitiveArrayCritical");
}

// --- direct buffers ------------------------------------------------------------------

jobject JNICALL NewDirectByteBuffer(JNIEnv* env, void* address, jlong capacity)
{
    Impl& p = owner(env);
    jobject b = p.instance(p.byName.at("java/nio/DirectByteBuffer"));
    Object* o = p.objects.back().get();
    o->isBuffer = true;
    o->direct = true;
    // The memory belongs to the caller; the VM only remembers the address and never reads or frees
    // it.
    o->address = address;
    o->capacity = capacity;
    return b;
}

void* JNICALL GetDirectBufferAddress(JNIEnv* env, jobject b)
{
    Object* o = owner(env).object(b, "GetDirectBufferAddress");
    // Heap buffers and objects that are no buffers give null here and -1 for the capacity, which
    // is how JNI tells a caller that there is no direct access.
    return o && o->isBuffer && o->direct ? o->address : nullptr;
}

jlong JNICALL GetDirectBufferCapacity(JNIEnv* env, jobject b)
{
    Object* o = owner(env).object(b, "GetDirectBufferCapacity");
    return o && o->isBuffer && o->direct ? o->capacity : -1;
}

// --- the invocation interface -------------------------------------------------------------

jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version)
{
    Impl& p = *reinterpret_cast<FakeVm*>(vm)->impl;
    // Noted before the answer is chosen, so a test can see which version was asked for even when
    // GetEnv is set to fail.
    p.askedVersion = version;
    *penv = p.getEnvAnswer == JNI_OK ? &p.fenv.env : nullptr;
    return p.getEnvAnswer;
}

jint JNICALL AttachCurrentThread(JavaVM* vm, void** penv, void*)
{
    *penv = &reinterpret_cast<FakeVm*>(vm)->impl->fenv.env;
    // Succeeds whatever getEnvAnswer says, so a test can make GetEnv fail and still let the
    // library attach.
    return JNI_OK;
}

jint JNICALL DetachCurrentThread(JavaVM*) { return JNI_OK; }
jint JNICALL DestroyJavaVM(JavaVM*) { return JNI_OK; }

} // namespace

FakeJvm::FakeJvm() : impl_(new Impl)
{
    Impl& p = *impl_;
    // The table hooks look names up in the class list, so it must be complete before env() is
    // used.
    p.defineClasses();
    JNINativeInterface_& t = p.table;
    std::memset(&t, 0, sizeof t);
    // Treats the table as a plain array of pointers, which it is in layout: four reserved pointers
    // followed by function pointers.
    constexpr std::size_t slots = sizeof(JNINativeInterface_) / sizeof(void*);
    fillUnserved(reinterpret_cast<void**>(&t), std::make_index_sequence<slots>{});
    void** reserved = reinterpret_cast<void**>(&t);
    // The reserved slots are no functions and are null in a JNI table, so the entries that
    // fillUnserved() put there are taken out again.
    for (int i = 0; i < 4; i++) {
        reserved[i] = nullptr;
    }
    // From here on the served functions replace their placeholders. A function not assigned below
    // still ends the process when it is called.
    t.GetVersion = GetVersion;
    t.FindClass = FindClass;
    t.GetSuperclass = GetSuperclass;
    t.IsAssignableFrom = IsAssignableFrom;
    t.Throw = Throw;
    t.ThrowNew = ThrowNew;
    t.ExceptionOccurred = ExceptionOccurred;
    t.ExceptionDescribe = ExceptionDescribe;
    t.ExceptionClear = ExceptionClear;
    t.ExceptionCheck = ExceptionCheck;
    t.FatalError = FatalError;
    t.PushLocalFrame = PushLocalFrame;
    t.PopLocalFrame = PopLocalFrame;
    t.EnsureLocalCapacity = EnsureLocalCapacity;
    // One function for the three kinds of reference, as they are not told apart here.
    t.NewGlobalRef = NewRef;
    t.NewLocalRef = NewRef;
    t.NewWeakGlobalRef = NewRef;
    t.DeleteGlobalRef = DeleteRef;
    t.DeleteLocalRef = DeleteRef;
    t.DeleteWeakGlobalRef = DeleteRef;
    t.IsSameObject = IsSameObject;
    t.GetObjectRefType = GetObjectRefType;
    t.GetJavaVM = GetJavaVM;
    t.MonitorEnter = MonitorEnter;
    t.MonitorExit = MonitorExit;
    t.AllocObject = AllocObject;
    t.NewObject = NewObject;
    t.NewObjectV = NewObjectV;
    t.NewObjectA = NewObjectA;
    t.GetObjectClass = GetObjectClass;
    t.IsInstanceOf = IsInstanceOf;
    t.GetMethodID = GetMethodID;
    t.GetFieldID = GetFieldID;
// Sets the three forms of one call: with Int and jint these are CallIntMethod, CallIntMethodV and
// CallIntMethodA. The static and nonvirtual calls are not assigned and stay unserved.
#define RARARU_FAKE_CALLS(Name, R) \
    t.Call##Name##Method = call<R>; \
    t.Call##Name##MethodV = callV<R>; \
    t.Call##Name##MethodA = callA<R>;
    RARARU_FAKE_CALLS(Object, jobject)
    RARARU_FAKE_CALLS(Boolean, jboolean)
    RARARU_FAKE_CALLS(Byte, jbyte)
    RARARU_FAKE_CALLS(Char, jchar)
    RARARU_FAKE_CALLS(Short, jshort)
    RARARU_FAKE_CALLS(Int, jint)
    RARARU_FAKE_CALLS(Long, jlong)
    RARARU_FAKE_CALLS(Float, jfloat)
    RARARU_FAKE_CALLS(Double, jdouble)
    RARARU_FAKE_CALLS(Void, void)
#undef RARARU_FAKE_CALLS
#define RARARU_FAKE_FIELDS(Name, T, Type) \
    t.Get##Name##Field = getFieldHook<T, Type>; \
    t.Set##Name##Field = setFieldHook<T, Type>;
    RARARU_FAKE_FIELDS(Object, jobject, 'L')
    RARARU_FAKE_FIELDS(Boolean, jboolean, 'Z')
    RARARU_FAKE_FIELDS(Byte, jbyte, 'B')
    RARARU_FAKE_FIELDS(Char, jchar, 'C')
    RARARU_FAKE_FIELDS(Short, jshort, 'S')
    RARARU_FAKE_FIELDS(Int, jint, 'I')
    RARARU_FAKE_FIELDS(Long, jlong, 'J')
    RARARU_FAKE_FIELDS(Float, jfloat, 'F')
    RARARU_FAKE_FIELDS(Double, jdouble, 'D')
#undef RARARU_FAKE_FIELDS
    t.NewStringUTF = NewStringUTF;
    t.GetStringLength = GetStringLength;
    t.GetStringUTFLength = GetStringUTFLength;
    t.GetStringUTFChars = GetStringUTFChars;
    t.ReleaseStringUTFChars = ReleaseStringUTFChars;
    t.GetArrayLength = GetArrayLength;
    t.NewObjectArray = NewObjectArray;
    t.GetObjectArrayElement = GetObjectArrayElement;
    t.SetObjectArrayElement = SetObjectArrayElement;
// The type letter has to agree with the element type: the letter is compared with the array's
// class, while the C++ type sets the size of each element that is copied.
#define RARARU_FAKE_ARRAYS(Name, A, E, Type) \
    t.New##Name##Array = newArrayHook<A, Type>; \
    t.Get##Name##ArrayElements = getElements<A, E, Type>; \
    t.Release##Name##ArrayElements = releaseElements<A, E>; \
    t.Get##Name##ArrayRegion = getRegion<A, E, Type>; \
    t.Set##Name##ArrayRegion = setRegion<A, E, Type>;
    RARARU_FAKE_ARRAYS(Boolean, jbooleanArray, jboolean, 'Z')
    RARARU_FAKE_ARRAYS(Byte, jbyteArray, jbyte, 'B')
    RARARU_FAKE_ARRAYS(Char, jcharArray, jchar, 'C')
    RARARU_FAKE_ARRAYS(Short, jshortArray, jshort, 'S')
    RARARU_FAKE_ARRAYS(Int, jintArray, jint, 'I')
    RARARU_FAKE_ARRAYS(Long, jlongArray, jlong, 'J')
    RARARU_FAKE_ARRAYS(Float, jfloatArray, jfloat, 'F')
    RARARU_FAKE_ARRAYS(Double, jdoubleArray, jdouble, 'D')
#undef RARARU_FAKE_ARRAYS
    t.GetPrimitiveArrayCritical = GetPrimitiveArrayCritical;
    t.ReleasePrimitiveArrayCritical = ReleasePrimitiveArrayCritical;
    t.NewDirectByteBuffer = NewDirectByteBuffer;
    t.GetDirectBufferAddress = GetDirectBufferAddress;
    t.GetDirectBufferCapacity = GetDirectBufferCapacity;
    // Links the environment to its table and back to Impl. owner() depends on the second of these,
    // so no hook can run before this point.
    p.fenv.env.functions = &p.table;
    p.fenv.impl = &p;

    std::memset(&p.invokeTable, 0, sizeof p.invokeTable);
    p.invokeTable.DestroyJavaVM = DestroyJavaVM;
    p.invokeTable.AttachCurrentThread = AttachCurrentThread;
    p.invokeTable.DetachCurrentThread = DetachCurrentThread;
    p.invokeTable.GetEnv = GetEnv;
    p.invokeTable.AttachCurrentThreadAsDaemon = AttachCurrentThread;
    p.fvm.vm.functions = &p.invokeTable;
    p.fvm.impl = &p;
}

FakeJvm::~FakeJvm() = default;

JNIEnv* FakeJvm::env() { return &impl_->fenv.env; }
JavaVM* FakeJvm::vm() { return &impl_->fvm.vm; }
// Stays in force until it is set again; release() does not reset it.
void FakeJvm::setGetEnvAnswer(jint answer) { impl_->getEnvAnswer = answer; }
jint FakeJvm::askedVersion() const { return impl_->askedVersion; }

jclass FakeJvm::findClass(const std::string& name)
{
    Class* c = impl_->classNamed(name);
    // Unlike the JNI FindClass, an unknown name gives null without raising an exception, so a test
    // can ask without disturbing the state.
    return c ? static_cast<jclass>(c->handle) : nullptr;
}

jobject FakeJvm::newObject(const std::string& className)
{
    Class* c = impl_->classNamed(className);
    // A wrong name here is a mistake in the test itself, so the process ends at once and nothing
    // is added to the misuse list.
    if (c == nullptr) {
        std::fprintf(stderr, "fake JVM: no class %s\n", className.c_str());
        std::exit(3);
    }
    return impl_->instance(c);
}

namespace {

Field* fieldNamed(Object* o, const std::string& name)
{
    // Goes by the name alone and starts at the object's own class. A null object skips the loop
    // and ends the process like an unknown name does, so the function never returns null.
    for (Class* k = o ? o->cls : nullptr; k != nullptr; k = k->super) {
        for (const auto& f : k->fields) {
            if (f->name == name) {
                return f.get();
            }
        }
    }
    std::fprintf(stderr, "fake JVM: no field %s\n", name.c_str());
    std::exit(3);
}

} // namespace

void FakeJvm::setField(jobject object, const std::string& name, jvalue value)
{
    Object* o = impl_->object(object, "setField");
    // Has to come before the slot is used, since it is what stops a null or unknown object. The
    // value is stored as given, so the caller must have set the union member that fits the field's
    // signature.
    Field* f = fieldNamed(o, name);
    o->fields[static_cast<std::size_t>(f->slot)] = value;
}

jvalue FakeJvm::getField(jobject object, const std::string& name)
{
    Object* o = impl_->object(object, "getField");
    return o->fields[static_cast<std::size_t>(fieldNamed(o, name)->slot)];
}

jarray FakeJvm::newArray(char elementType, jsize length)
{
    // Only for the primitive codes; arrays of objects are made by newObjectArray(). The length
    // must not be negative.
    return static_cast<jarray>(impl_->primitiveArray(elementType, length));
}

jobjectArray FakeJvm::newObjectArray(const std::string& elementClass, jsize length)
{
    auto o = std::make_unique<Object>();
    // elementClass must name a known class, a one-letter primitive code or an array class, since
    // the result is used without a check. The JNI function NewObjectArray builds its class name
    // the same way.
    o->cls = impl_->classNamed(Impl::arrayClassName(elementClass));
    o->length = length;
    o->elements.assign(static_cast<std::size_t>(length), nullptr);
    return static_cast<jobjectArray>(impl_->add(std::move(o)));
}

void FakeJvm::setElement(jobjectArray array, jsize index, jobject element)
{
    // The array must be a live object array; an index outside it makes at() throw, with no Java
    // exception raised.
    impl_->object(array, "setElement")->elements.at(static_cast<std::size_t>(index)) = element;
}

jobject FakeJvm::newDirectBuffer(void* address, jlong capacity)
{
    return NewDirectByteBuffer(env(), address, capacity);
}

jobject FakeJvm::newArrayBuffer(jarray array, bool readOnly)
{
    Object* a = impl_->object(array, "newArrayBuffer");
    // Pairs of element type and buffer class, so the loop moves in steps of two. There is no entry
    // for boolean, as Java has no such buffer.
    const char* names[] = {"B", "java/nio/HeapByteBuffer", "C", "java/nio/HeapCharBuffer", "S",
        "java/nio/HeapShortBuffer", "I", "java/nio/HeapIntBuffer", "J", "java/nio/HeapLongBuffer", "F",
        "java/nio/HeapFloatBuffer", "D", "java/nio/HeapDoubleBuffer"};
    const char* cls = nullptr;
    for (int i = 0; i < 14; i += 2) {
        cls = a->cls->arrayType == names[i][0] ? names[i + 1] : cls;
    }
    // The class list has a single read-only heap buffer class, so the element type does not matter
    // here.
    if (readOnly) {
        cls = "java/nio/HeapByteBufferR";
    }
    jobject b = impl_->instance(impl_->classNamed(cls ? cls : "java/nio/HeapByteBuffer"));
    Object* o = impl_->objects.back().get();
    o->isBuffer = true;
    o->readOnly = readOnly;
    o->array = array;
    // Counted in elements of the wrapped array, not in bytes. The buffer is not direct, so the JNI
    // capacity function answers -1 for it all the same.
    o->capacity = a->length;
    return b;
}

// The number of objects so far, to be given to release() later. Class objects are kept elsewhere
// and are not counted.
std::size_t FakeJvm::mark() const { return impl_->objects.size(); }

void FakeJvm::release(std::size_t mark)
{
    Impl& p = *impl_;
    // Drops the objects created since the mark. Their handles are used again: after release(3) the
    // next object gets 0x800040, whatever had that handle before. References taken after the mark,
    // including those stored in older objects, must therefore not be used any more.
    if (mark < p.objects.size()) {
        p.objects.resize(mark);
    }
    // The pending exception may have been one of the dropped objects. The quiet lookup tests this
    // without adding a misuse entry; an exception older than the mark stays pending.
    if (p.object(p.pending, "release", true) == nullptr) {
        p.pending = nullptr;
    }
    // Clears the holds on older arrays too, so openHolds() has to be read before this call.
    p.holds.clear();
}

std::string FakeJvm::className(jobject object)
{
    Object* o = impl_->object(object, "className");
    return o ? o->cls->name : "null";
}

std::vector<FakeJvm::FieldValue> FakeJvm::fields(jobject object)
{
    std::vector<FieldValue> out;
    Object* o = impl_->object(object, "fields");
    if (o == nullptr) {
        return out;
    }
    std::vector<Class*> chain;
    // Inserting at the front turns the walk upwards into an order from java/lang/Object down to
    // the object's own class.
    for (Class* k = o->cls; k != nullptr; k = k->super) {
        chain.insert(chain.begin(), k);
    }
    // The fields come out in slot order, inherited ones first. A Pointer lists nativePointer,
    // buffer, pointers, byteOffset.
    for (Class* k : chain) {
        for (const auto& f : k->fields) {
            out.push_back({f->name, f->signature, o->fields[static_cast<std::size_t>(f->slot)]});
        }
    }
    return out;
}

bool FakeJvm::isArray(jobject object)
{
    Object* o = impl_->object(object, "isArray");
    return o && o->cls->arrayType != 0;
}

// This and the next two functions need a live reference, since the result of the lookup is used
// directly. The answer is 0 for an object that is not an array.
char FakeJvm::elementType(jobject array) { return impl_->object(array, "elementType")->cls->arrayType; }
jsize FakeJvm::length(jobject array) { return impl_->object(array, "length")->length; }
// Storage of a primitive array, the same address the library gets from JNI. For an array of
// objects it holds nothing; use element() there.
void* FakeJvm::arrayData(jobject array) { return impl_->object(array, "arrayData")->data.data(); }

jobject FakeJvm::element(jobject array, jsize index)
{
    return impl_->object(array, "element")->elements.at(static_cast<std::size_t>(index));
}

bool FakeJvm::bufferState(jobject object, BufferState* state)
{
    Object* o = impl_->object(object, "bufferState");
    // For null or an object that is no buffer the caller's state is left untouched, so it may only
    // be read after true.
    if (o == nullptr || !o->isBuffer) {
        return false;
    }
    state->direct = o->direct;
    state->address = o->address;
    state->capacity = o->capacity;
    // Given for read-only buffers as well, although hasArray() denies it to the library.
    state->array = o->array;
    return true;
}

std::string FakeJvm::stringText(jobject object)
{
    Object* o = impl_->object(object, "stringText");
    // Also returns the message of a throwable, since both are kept in the same member. Null gives
    // an empty text.
    return o ? o->text : "";
}

jthrowable FakeJvm::pendingException() { return static_cast<jthrowable>(impl_->pending); }
void FakeJvm::clearException() { impl_->pending = nullptr; }
// Counts ordinary and critical holds together. A value above zero after a call means that the
// library kept an array address, or released it only with JNI_COMMIT.
int FakeJvm::openHolds() const { return static_cast<int>(impl_->holds.size()); }
const std::vector<std::string>& FakeJvm::misuse() const { return impl_->misuse; }
void FakeJvm::clearMisuse() { impl_->misuse.clear(); }

} // namespace rararu_fake
