package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/** A graph-cut state handed out by NPP reaches Java and goes back to NPP. */
class GraphcutTest
{
    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    @Test
    void theStateNppAllocatesReachesTheStateObjectAndNppAgain()
    {
        Pointer state = new Pointer();
        Pointer scratch = TestPointers.at(0x40000);
        NppStub.poke(1, 0, NppStub.longBytes(0x5a5a000L));
        assertEquals(0, Rararu.nppiGraphcutInitAllocNative(new NppiSize(16, 16), Pointer.to(state), scratch));
        assertEquals(0x5a5a000L, state.getNativePointer());
        assertEquals(0, state.getByteOffset());

        NppStub.reset();
        assertEquals(0, Rararu.nppiGraphcutFreeNative(state));
        assertEquals("nppiGraphcutFree(pState=0x5a5a000)", NppStub.onlyCall());
        assertEquals(0x5a5a000L, state.getNativePointer(), "the released address stays in the object");
    }

    @Test
    void aStateWithoutAnObjectToReceiveItFailsTheCall()
    {
        NppStub.poke(1, 0, NppStub.longBytes(0x5a5a000L));
        NullPointerException e = assertThrows(NullPointerException.class,
            () -> Rararu.nppiGraphcut8InitAllocNative(new NppiSize(16, 16), Pointer.to((Pointer) null), TestPointers.at(0x40000)));
        assertEquals(Messages.POINTER_TO_NULL, e.getMessage());
        assertTrue(NppStub.onlyCall().startsWith("nppiGraphcut8InitAlloc("));
    }

    @Test
    void anAllocationNppRefusesLeavesTheFormerAddress()
    {
        Pointer state = TestPointers.at(0x7000);
        NppStub.setStatus(-2);
        assertEquals(-2, Rararu.nppiGraphcutInitAllocNative(new NppiSize(16, 16), Pointer.to(state), TestPointers.at(0x40000)));
        assertEquals(0x7000, state.getNativePointer());
    }
}
