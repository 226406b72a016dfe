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

    /** Sets the nativePointer of any pointer object. */
    public static void setNativePointer(NativePointerObject p, long address)
    {
        p.nativePointer = address;
    }
}
