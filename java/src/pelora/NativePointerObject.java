package pelora;

/**
 * A Java object that stands for native memory: the base of every pointer
 * that the native methods take. It carries a native address.
 */
public class NativePointerObject
{
    /** The native address this object stands for; 0 when it has none. */
    protected long nativePointer;

    protected NativePointerObject()
    {
    }

    protected NativePointerObject(long nativePointer)
    {
        this.nativePointer = nativePointer;
    }

    /** The native address this object stands for. */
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
