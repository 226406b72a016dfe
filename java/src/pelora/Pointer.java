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
 * its backing array) plus the byte offset; the buffer's position is not
 * applied. A pointer to an array of pointers receives, after a call, the
 * address that each entry held, so that addresses NPP hands out reach
 * Java.</p>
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

    protected Pointer(long nativePointer)
    {
        super(nativePointer);
    }

    /** A pointer like the given one, with its byte offset. */
    protected Pointer(Pointer other, long byteOffset)
    {
        super(other.nativePointer);
        this.buffer = other.buffer;
        this.pointers = other.pointers;
        this.byteOffset = byteOffset;
    }

    /** Points at the start of the buffer's memory. */
    public static Pointer to(Buffer buffer)
    {
        Pointer p = new Pointer();
        p.buffer = buffer;
        return p;
    }

    /** Points at an array of pointers; a call may write new addresses into them. */
    public static Pointer to(NativePointerObject... pointers)
    {
        Pointer p = new Pointer();
        p.pointers = pointers;
        return p;
    }

    public static Pointer to(byte[] values)
    {
        return to(ByteBuffer.wrap(values));
    }

    public static Pointer to(char[] values)
    {
        return to(CharBuffer.wrap(values));
    }

    public static Pointer to(short[] values)
    {
        return to(ShortBuffer.wrap(values));
    }

    public static Pointer to(int[] values)
    {
        return to(IntBuffer.wrap(values));
    }

    public static Pointer to(long[] values)
    {
        return to(LongBuffer.wrap(values));
    }

    public static Pointer to(float[] values)
    {
        return to(FloatBuffer.wrap(values));
    }

    public static Pointer to(double[] values)
    {
        return to(DoubleBuffer.wrap(values));
    }

    /** A pointer to the same memory, byteOffset bytes further. */
    public Pointer withByteOffset(long byteOffset)
    {
        return new Pointer(this, this.byteOffset + byteOffset);
    }

    public Buffer getBuffer()
    {
        return buffer;
    }

    public NativePointerObject[] getPointers()
    {
        return pointers;
    }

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
