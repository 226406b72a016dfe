package pelora;

import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.DoubleBuffer;
import java.nio.FloatBuffer;
import java.nio.IntBuffer;
import java.nio.LongBuffer;
import java.nio.ShortBuffer;

/**
 * A pointer for the native methods: a native address (for example a device
 * image), a direct or array-backed {@link Buffer} of host memory, or an
 * array of further pointers, in each case plus a byte offset.
 *
 * <p>A pointer to a buffer points at the start of the buffer's memory (or of
 * its backing array) plus the byte offset; the buffer's position and the
 * array's offset are not applied. A pointer to an array of pointers stands
 * for a native array holding the address of each element; after a call,
 * each element receives the address its entry held, so that addresses NPP
 * hands out reach Java. A pointer with a native address stands for that
 * address plus the byte offset, whatever else it holds; a pointer with
 * nothing stands for 0. {@link pelora.tavic.Rararu} describes how each
 * native method uses them.</p>
 */
public class Pointer extends NativePointerObject
{
    private Buffer buffer;
    private NativePointerObject[] pointers;
    private long byteOffset;

    /** A pointer to nothing (address 0), to be filled by a native call. */
    public Pointer()
    {
    }

    /**
     * A pointer to the native address.
     *
     * @param nativePointer the native address
     */
    protected Pointer(long nativePointer)
    {
        super(nativePointer);
    }

    /**
     * A pointer to what the given one points to, with another byte offset.
     *
     * @param other the pointer whose address, buffer or array of pointers to take
     * @param byteOffset the byte offset of the new pointer
     */
    protected Pointer(Pointer other, long byteOffset)
    {
        super(other.nativePointer);
        this.buffer = other.buffer;
        this.pointers = other.pointers;
        this.byteOffset = byteOffset;
    }

    /**
     * A pointer to the start of the buffer's memory: a direct buffer's, or an
     * array-backed buffer's backing array, which a call holds in place while
     * NPP runs. The buffer's position is not applied.
     *
     * @param buffer a direct or array-backed buffer
     * @return the new pointer
     */
    public static Pointer to(Buffer buffer)
    {
        Pointer p = new Pointer();
        p.buffer = buffer;
        return p;
    }

    /**
     * A pointer to an array of pointers: a call passes NPP a native array of
     * their addresses and, after NPP ran, writes the address in each entry
     * back into its element (a {@code Pointer} element then has byte offset
     * 0), so that an address NPP wrote there reaches Java.
     *
     * @param pointers the elements; the array itself is kept, not copied
     * @return the new pointer
     */
    public static Pointer to(NativePointerObject... pointers)
    {
        Pointer p = new Pointer();
        p.pointers = pointers;
        return p;
    }

    /**
     * A pointer to the start of the array, through
     * {@code ByteBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(byte[] values)
    {
        return to(ByteBuffer.wrap(values));
    }

    /**
     * A pointer to the start of the array, through
     * {@code CharBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(char[] values)
    {
        return to(CharBuffer.wrap(values));
    }

    /**
     * A pointer to the start of the array, through
     * {@code ShortBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(short[] values)
    {
        return to(ShortBuffer.wrap(values));
    }

    /**
     * A pointer to the start of the array, through
     * {@code IntBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(int[] values)
    {
        return to(IntBuffer.wrap(values));
    }

    /**
     * A pointer to the start of the array, through
     * {@code LongBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(long[] values)
    {
        return to(LongBuffer.wrap(values));
    }

    /**
     * A pointer to the start of the array, through
     * {@code FloatBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(float[] values)
    {
        return to(FloatBuffer.wrap(values));
    }

    /**
     * A pointer to the start of the array, through
     * {@code DoubleBuffer.wrap(values)}: a call holds the array in place while NPP
     * runs, and NPP reads and writes the array itself (or a copy that is
     * copied back).
     *
     * @param values the array
     * @return the new pointer
     */
    public static Pointer to(double[] values)
    {
        return to(DoubleBuffer.wrap(values));
    }

    /**
     * A pointer to the same memory, byteOffset bytes further (in bytes,
     * whatever the buffer's element type).
     *
     * @param byteOffset the bytes to add to this pointer's byte offset
     * @return the new pointer
     */
    public Pointer withByteOffset(long byteOffset)
    {
        return new Pointer(this, this.byteOffset + byteOffset);
    }

    /**
     * The buffer this pointer points to.
     *
     * @return the buffer, or null
     */
    public Buffer getBuffer()
    {
        return buffer;
    }

    /**
     * The array of pointers this pointer points to.
     *
     * @return the array (not a copy), or null
     */
    public NativePointerObject[] getPointers()
    {
        return pointers;
    }

    /**
     * The byte offset added to the address this pointer stands for.
     *
     * @return the byte offset
     */
    public long getByteOffset()
    {
        return byteOffset;
    }

    @Override
    public String toString()
    {
        if (pointers != null) {
            // the elements are not printed: an array of pointers may contain itself
            return "Pointer[pointers=" + pointers.length + " elements,byteOffset=" + byteOffset + "]";
        }
        if (buffer != null) {
            return "Pointer[buffer=" + buffer + ",byteOffset=" + byteOffset + "]";
        }
        return "Pointer[nativePointer=0x" + Long.toHexString(nativePointer) + ",byteOffset=" + byteOffset + "]";
    }
}
