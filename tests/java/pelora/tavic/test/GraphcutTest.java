package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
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

    interface InitAlloc
    {
        int call(NppiSize size, Pointer ppState, Pointer scratch);
    }

    @Test
    void theStandInHandsOutAStateAndTakesItBackOnce()
    {
        Object[][] functions = {
            {"nppiGraphcutInitAlloc", (InitAlloc) Rararu::nppiGraphcutInitAllocNative},
            {"nppiGraphcut8InitAlloc", (InitAlloc) Rararu::nppiGraphcut8InitAllocNative},
        };
        for (Object[] f : functions) {
            String name = (String) f[0];
            InitAlloc initAlloc = (InitAlloc) f[1];
            int live = NppStub.liveAllocations();
            Pointer state = new Pointer();
            NppStub.reset();
            NppStub.handOutStates(true);
            assertEquals(0, initAlloc.call(new NppiSize(16, 16), Pointer.to(state), TestPointers.at(0x40000)), name);
            long address = state.getNativePointer();
            assertNotEquals(0, address, name + " wrote no state");
            assertTrue(NppStub.onlyCall().endsWith(") -> 0x" + Long.toHexString(address)), NppStub.onlyCall());
            assertEquals(live + 1, NppStub.liveAllocations(), name);

            // A release NPP refuses keeps the state; then it is taken back once.
            NppStub.reset();
            NppStub.setStatus(-1);
            assertEquals(-1, Rararu.nppiGraphcutFreeNative(state));
            assertEquals(live + 1, NppStub.liveAllocations(), "a refused release took the state back");
            NppStub.setStatus(0);
            assertEquals(0, Rararu.nppiGraphcutFreeNative(state));
            assertEquals(live, NppStub.liveAllocations(), "the state was not taken back");
            assertEquals(0, Rararu.nppiGraphcutFreeNative(state), "a second release");
            assertEquals(0, Rararu.nppiGraphcutFreeNative(TestPointers.at(0x5a5a000)), "an address never handed out");
            assertEquals(live, NppStub.liveAllocations());

            // Neither a refused allocation nor one after a reset writes a state.
            Pointer refused = new Pointer();
            NppStub.handOutStates(true);
            NppStub.setStatus(-2);
            assertEquals(-2, initAlloc.call(new NppiSize(16, 16), Pointer.to(refused), TestPointers.at(0x40000)));
            NppStub.reset();
            assertEquals(0, initAlloc.call(new NppiSize(16, 16), Pointer.to(refused), TestPointers.at(0x40000)));
            assertEquals(0, refused.getNativePointer(), name);
            assertEquals(live, NppStub.liveAllocations(), name);
        }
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
