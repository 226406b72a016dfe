package pelora;

/**
 * A Java object that stands for native memory: the base of every pointer
 * that the native methods take. It carries a native address.
 *
 * <p>Passed to a pointer parameter, an object of a class other than
 * {@link Pointer} stands for its {@code nativePointer} alone; a
 * {@link Pointer} can also stand for a buffer or an array of pointers.</p>
 */
public class NativePointerObject
{
    /** The native address this object stands for; 0 when it has none. */
    protected long nativePointer;

    /** An object with the address 0. */
    protected NativePointerObject()
    {
    }

    /**
     * An object with the given address.
     *
     * @param nativePointer the native address
     */
    protected NativePointerObject(long nativePointer)
    {
        this.nativePointer = nativePointer;
    }

    /**
     * The native address this object stands for: 0 for a pointer to a buffer
     * or to an array of pointers, whose addresses are taken for each call.
     *
     * @return the native address
     */
    public long getNativePointer()
    {
        return nativePointer;
    }

    @Override
    public String toString()
    {
        return getClass().getSimpleName() + "[nativePointer=0x" + Long.toHexString(nativePointer) + "]";
    }
}
