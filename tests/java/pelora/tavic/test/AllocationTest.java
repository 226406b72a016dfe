package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.Pointer;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;
import pelora.tavic.stub.NppStub;

/** Device images: allocated into TypedPointers with their pitch, and freed. */
class AllocationTest
{
    private int liveBefore;

    @BeforeEach
    void start()
    {
        NppStub.reset();
        liveBefore = NppStub.liveAllocations();
    }

    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    @Test
    void anImageAndItsPitch()
    {
        int[] pitch = {-1, 5, 6};
        TypedPointer image = Rararu.nppiMalloc_8u_C1Native(640, 480, pitch);
        assertNotNull(image);
        Matcher m = Pattern.compile("-> 0x([0-9a-f]+) pitch=(\\d+)").matcher(NppStub.onlyCall());
        assertTrue(m.find());
        assertEquals(Long.parseUnsignedLong(m.group(1), 16), image.getNativePointer());
        assertEquals(0, image.getByteOffset());
        assertArrayEquals(new int[] {768, 5, 6}, pitch, "only element 0 receives the pitch");
        assertEquals(liveBefore + 1, NppStub.liveAllocations());

        long address = image.getNativePointer();
        Rararu.nppiFreeNative(image);
        assertEquals(address, image.getNativePointer(), "freeing writes nothing into the pointer");
        assertEquals(liveBefore, NppStub.liveAllocations());
        Rararu.nppiFreeNative(image);
        String[] calls = NppStub.calls();
        assertEquals(calls[1], calls[2], "a second free passes the same address again");
    }

    @Test
    void anAllocationNppRefusesGivesAPointerToNothing()
    {
        NppStub.failAllocations(true);
        int[] pitch = {77};
        TypedPointer image = Rararu.nppiMalloc_32fc_C4Native(1 << 20, 1 << 20, pitch);
        assertNotNull(image);
        assertEquals(0, image.getNativePointer());
        assertEquals(0, pitch[0], "NPP wrote no pitch: the result starts at 0");
    }

    @Test
    void noPitchArrayAllocatesNothing()
    {
        NullPointerException e = assertThrows(NullPointerException.class, () -> Rararu.nppiMalloc_16s_C4Native(8, 8, null));
        assertEquals(Messages.nullParameter("pStepBytes", "nppiMalloc_16s_C4"), e.getMessage());
        assertEquals(0, NppStub.calls().length);
    }

    @Test
    void anImageThatCannotReachJavaIsGivenBack()
    {
        ArrayIndexOutOfBoundsException e =
            assertThrows(ArrayIndexOutOfBoundsException.class, () -> Rararu.nppiMalloc_8u_C3Native(16, 16, new int[0]));
        assertEquals(Messages.ARRAY_TOO_SHORT, e.getMessage());
        String[] calls = NppStub.calls();
        assertEquals(2, calls.length);
        assertTrue(calls[0].startsWith("nppiMalloc_8u_C3("));
        Matcher m = Pattern.compile("-> (0x[0-9a-f]+)").matcher(calls[0]);
        assertTrue(m.find());
        assertEquals("nppiFree(pData=" + m.group(1) + ")", calls[1]);
        assertEquals(liveBefore, NppStub.liveAllocations());
    }

    @Test
    void freeingABufferPassesItsAddress()
    {
        NppStub.capture(0, 2);
        Rararu.nppiFreeNative(Pointer.to(new byte[] {0x12, 0x34}));
        assertArrayEquals(new byte[] {0x12, 0x34}, NppStub.captured(NppStub.onlyCall(), 0), NppStub.onlyCall());
        // a buffer that has no address: nothing reaches NPP
        assertThrows(IllegalArgumentException.class,
            () -> Rararu.nppiFreeNative(Pointer.to(ByteBuffer.allocate(2).asReadOnlyBuffer())));
        assertEquals(1, NppStub.calls().length);
    }
}
