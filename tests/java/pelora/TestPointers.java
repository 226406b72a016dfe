package pelora;

/** Pointer objects at chosen addresses, for tests. */
public final class TestPointers
{
    private TestPointers()
    {
    }

    /** A pelora.Pointer whose nativePointer is the address. */
    public static Pointer at(long address)
    {
        return new Pointer(address);
    }

    /** A pointer object that is not a pelora.Pointer. */
    public static NativePointerObject plain(long address)
    {
        return new NativePointerObject(address) {
        };
    }

    /** A pelora.Pointer with every field chosen. */
    public static Pointer with(long address, java.nio.Buffer buffer, NativePointerObject[] pointers, long byteOffset)
    {
        Pointer p = new Pointer(address);
        set(p, "buffer", buffer);
        set(p, "pointers", pointers);
        set(p, "byteOffset", byteOffset);
        return p;
    }

    /** Replaces the buffer of a pelora.Pointer, as another thread might. */
    public static void setBuffer(Pointer p, java.nio.Buffer buffer)
    {
        set(p, "buffer", buffer);
    }

    /** Replaces the array of pointers of a pelora.Pointer, as another thread might. */
    public static void setPointers(Pointer p, NativePointerObject[] pointers)
    {
        set(p, "pointers", pointers);
    }

    /** Sets the byteOffset of a pelora.Pointer in place, as another thread might. */
    public static void setByteOffset(Pointer p, long byteOffset)
    {
        set(p, "byteOffset", byteOffset);
    }

    private static void set(Pointer p, String field, Object value)
    {
        try {
            java.lang.reflect.Field f = Pointer.class.getDeclaredField(field);
            f.setAccessible(true);
            f.set(p, value);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    /** Sets the nativePointer of any pointer object. */
    public static void setNativePointer(NativePointerObject p, long address)
    {
        p.nativePointer = address;
    }
}
