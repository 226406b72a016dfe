package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.FloatBuffer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/** Which address each kind of pointer object gives NPP, and what reaches Java back. */
class PointerViewTest
{
    private static final Pointer SRC2 = TestPointers.at(0x2000);
    private static final Pointer DST = TestPointers.at(0x3000);

    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    /** The typical call with the pointer under test as pSrc1; answers the address NPP got. */
    private static String addressOf(NativePointerObject p)
    {
        NppStub.reset();
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(p, 1, SRC2, 2, DST, 3, new NppiSize(4, 4), 0));
        Matcher m = Pattern.compile("pSrc1=(0x[0-9a-f]+)").matcher(NppStub.onlyCall());
        assertTrue(m.find());
        return m.group(1);
    }

    @Test
    void deviceAddressesAndOffsets()
    {
        Object[][] cases = {
            // pointer object, address NPP receives
            {TestPointers.at(0x5000).withByteOffset(0x10), "0x5010"},
            {TestPointers.at(0x5000).withByteOffset(-0x10), "0x4ff0"},
            {TestPointers.at(0xfffffffffffffff0L).withByteOffset(0x20), "0x10"},
            // a non-zero address wins over a buffer, which is not looked at
            {TestPointers.with(0x6000, ByteBuffer.allocate(4).asReadOnlyBuffer(), null, 8), "0x6008"},
            // an empty pointer has address 0: its offset is not applied
            {TestPointers.with(0, null, null, 64), "0x0"},
            // a pointer object that is not a pelora.Pointer: its nativePointer alone
            {TestPointers.plain(0x7000), "0x7000"},
        };
        for (Object[] c : cases) {
            assertEquals(c[1], addressOf((NativePointerObject) c[0]), c[0].toString());
        }
    }

    /** The bytes NPP finds at pSrc1's address. */
    private static byte[] bytesAt(NativePointerObject p, int count)
    {
        NppStub.reset();
        NppStub.capture(0, count);
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(p, 1, SRC2, 2, DST, 3, new NppiSize(4, 4), 0));
        return NppStub.captured(NppStub.onlyCall(), 0);
    }

    @Test
    void buffersAreSeenFromTheStartOfTheirMemoryPlusTheOffset()
    {
        ByteBuffer direct = ByteBuffer.allocateDirect(32);
        for (int i = 0; i < 32; i++) {
            direct.put(i, (byte) i);
        }
        direct.position(16);
        assertArrayEquals(new byte[] {0, 1, 2, 3}, bytesAt(Pointer.to(direct), 4), "position is not applied");
        assertArrayEquals(new byte[] {5, 6}, bytesAt(Pointer.to(direct).withByteOffset(5), 2));

        float[] floats = {1f, 2f, 3f, 4f};
        byte[] third = ByteBuffer.allocate(4).order(java.nio.ByteOrder.nativeOrder()).putFloat(3f).array();
        assertArrayEquals(third, bytesAt(Pointer.to(FloatBuffer.wrap(floats)).withByteOffset(8), 4));

        byte[] array = {10, 11, 12, 13, 14, 15, 16, 17};
        ByteBuffer slice = ByteBuffer.wrap(array, 4, 4).slice();
        assertArrayEquals(new byte[] {11, 12}, bytesAt(Pointer.to(slice).withByteOffset(1), 2),
            "a slice is seen from the start of its whole backing array");
    }

    @Test
    void whatNppWritesIntoAnArrayBackedBufferReachesTheJavaArray()
    {
        byte[] dst = new byte[8];
        byte[] src = {1, 2, 3, 4, 5, 6, 7, 8};
        NppStub.poke(4, 2, new byte[] {42, 43});
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(Pointer.to(src), 1, SRC2, 2, Pointer.to(dst), 3, new NppiSize(4, 4), 0));
        assertArrayEquals(new byte[] {0, 0, 42, 43, 0, 0, 0, 0}, dst);
        assertArrayEquals(new byte[] {1, 2, 3, 4, 5, 6, 7, 8}, src);
    }

    @Test
    void oneArrayInTwoPositionsKeepsWhatNppWroteThroughTheLaterOne()
    {
        // pSrc1 and pDst see the same array; the views are released in
        // parameter order, so the destination's content is what remains
        byte[] image = {1, 2, 3, 4};
        Pointer p = Pointer.to(image);
        NppStub.poke(4, 0, new byte[] {9, 9});
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(p, 1, SRC2, 2, p, 3, new NppiSize(2, 2), 0));
        assertArrayEquals(new byte[] {9, 9, 3, 4}, image);
    }

    @Test
    void anArrayPassedAsValuesAndAsABufferEndsWithTheValuesCopiedBack()
    {
        // The values are copied in before NPP and back after the buffer's
        // hold has ended, over what NPP wrote through the buffer.
        byte[] array = {1, 2, 3, 4, 5, 6};
        NppStub.poke(1, 0, new byte[] {9, 9, 9, 9, 9, 9});
        assertEquals(0, Rararu.nppiSet_8u_C4RNative(array, Pointer.to(array), 4, new NppiSize(1, 1)));
        assertArrayEquals(new byte[] {1, 2, 3, 4, 9, 9}, array);
    }

    @Test
    void unusableBuffersFailTheCallBeforeNpp()
    {
        ByteBuffer readOnly = ByteBuffer.allocate(16).asReadOnlyBuffer();
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
            () -> Rararu.nppiAdd_8u_C1RSfsNative(SRC2, 1, Pointer.to(readOnly), 2, DST, 3, new NppiSize(4, 4), 0));
        assertEquals(Messages.NEITHER_DIRECT_NOR_ARRAY, e.getMessage());
        assertEquals(0, NppStub.calls().length);
    }

    @Test
    void nppStatusesComeBackUnchangedWithNothingPending()
    {
        byte[] dst = new byte[4];
        for (int status : new int[] {-1, -1000, 1, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
            NppStub.reset();
            NppStub.setStatus(status);
            assertEquals(status, Rararu.nppiAdd_8u_C1RSfsNative(SRC2, 1, SRC2, 2, Pointer.to(dst), 3, new NppiSize(1, 1), 0));
        }
    }
}
