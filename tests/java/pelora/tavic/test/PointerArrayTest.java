package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.List;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/**
 * A pointer holding an array of pointers: NPP gets the native array of the
 * elements' addresses, and the addresses in it after the call reach the
 * elements.
 */
class PointerArrayTest
{
    private static final Pointer OTHER = TestPointers.at(0x2000);

    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    /** Passes p as pSrc1 of the typical call, capturing count entries of its native array. */
    private static long[] call(Pointer p, int count)
    {
        NppStub.capture(0, 8 * count);
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(p, 1, OTHER, 2, OTHER, 3, new NppiSize(1, 1), 0));
        return NppStub.capturedLongs(NppStub.onlyCall(), 0);
    }

    @Test
    void elementsGiveTheirAddressesAndReceiveThemBack()
    {
        Pointer device = TestPointers.at(4096).withByteOffset(16);
        NativePointerObject plain = TestPointers.plain(0x7000);
        Pointer empty = new Pointer();
        Pointer p = Pointer.to(device, plain, empty, null);
        long[] entries = call(p, 4);
        assertEquals(4112, entries[0]);
        assertEquals(0x7000, entries[1]);
        assertEquals(0, entries[2]);
        assertEquals(0, entries[3]);
        assertEquals(4112, device.getNativePointer(), "the offset is folded into the address");
        assertEquals(0, device.getByteOffset());
        assertEquals(0x7000, plain.getNativePointer());
        assertNull(p.getPointers()[3]);
    }

    @Test
    void addressesNppWritesReachTheElements()
    {
        Pointer state = new Pointer();
        NppStub.poke(0, 0, NppStub.longBytes(0xabc000L));
        call(Pointer.to(state), 1);
        assertEquals(0xabc000L, state.getNativePointer());
        assertEquals(0, state.getByteOffset());
    }

    @Test
    void anAddressWrittenWhereJavaGaveNoElementFailsTheCall()
    {
        Pointer p = Pointer.to(TestPointers.at(0x1000), null);
        NppStub.poke(0, 8, NppStub.longBytes(0x5000));
        NullPointerException e = assertThrows(NullPointerException.class,
            () -> Rararu.nppiAdd_8u_C1RSfsNative(p, 1, OTHER, 2, OTHER, 3, new NppiSize(1, 1), 0));
        assertEquals(Messages.POINTER_TO_NULL, e.getMessage());
        assertEquals(1, NppStub.calls().length, "NPP ran");
    }

    @Test
    void anEmptyArrayAndAByteOffset()
    {
        // the memory an empty array's entry takes held an address in the call before
        call(Pointer.to(TestPointers.at(0xdead000)), 1);
        NppStub.reset();
        assertEquals(0, call(Pointer.to(new NativePointerObject[0]), 1)[0], "an empty array's one entry");
        NppStub.reset();
        long[] second = call(Pointer.to(TestPointers.at(0x100), TestPointers.at(0x200)).withByteOffset(8), 1);
        assertEquals(0x200, second[0], "a byte offset of 8 skips the first entry");
    }

    @Test
    void anArrayThatContainsItselfIsRefused()
    {
        NativePointerObject[] elements = new NativePointerObject[1];
        Pointer p = Pointer.to(elements);
        elements[0] = p;
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
            () -> Rararu.nppiAdd_8u_C1RSfsNative(p, 1, OTHER, 2, OTHER, 3, new NppiSize(1, 1), 0));
        assertEquals(Messages.NESTED_TOO_DEEPLY, e.getMessage());
        assertEquals(0, NppStub.calls().length);
    }

    /**
     * Arrays of pointers nested 64 deep are the deepest accepted: NPP is called and the device
     * pointer innermost receives its address; one level more is refused before NPP, with nothing
     * written.
     */
    @Test
    void nestingIsAcceptedToItsLimitAndRefusedOneLevelBeyond()
    {
        int deepest = 64;
        for (int depth : new int[] {deepest, deepest + 1}) {
            NppStub.reset();
            Pointer innermost = TestPointers.at(0x7000).withByteOffset(16);
            Pointer p = Pointer.to(innermost);
            for (int i = 1; i < depth; i++) {
                p = Pointer.to(p);
            }
            Pointer outer = p;
            if (depth == deepest) {
                assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(outer, 1, OTHER, 2, OTHER, 3, new NppiSize(1, 1), 0));
                assertEquals(1, NppStub.calls().length, "NPP ran with " + depth + " levels");
                assertEquals(0x7010, innermost.getNativePointer(), "the innermost element, " + depth + " levels");
                assertEquals(0, innermost.getByteOffset());
            } else {
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> Rararu.nppiAdd_8u_C1RSfsNative(outer, 1, OTHER, 2, OTHER, 3, new NppiSize(1, 1), 0));
                assertEquals(Messages.NESTED_TOO_DEEPLY, e.getMessage());
                assertEquals(0, NppStub.calls().length, "NPP is not called with " + depth + " levels");
                assertEquals(0x7000, innermost.getNativePointer(), "nothing written, " + depth + " levels");
                assertEquals(16, innermost.getByteOffset());
            }
        }
    }

    @Test
    void addressesOfMemoryHeldForTheCallNeverReachJava()
    {
        Pointer array = Pointer.to(new byte[] {1, 2, 3, 4});
        Pointer nested = Pointer.to(TestPointers.at(0x9000));
        ByteBuffer direct = ByteBuffer.allocateDirect(8);
        Pointer directPointer = Pointer.to(direct);
        long[] entries = call(Pointer.to(array, nested, directPointer), 3);
        assertTrue(entries[0] != 0 && entries[1] != 0 && entries[2] != 0);
        assertEquals(0, array.getNativePointer(), "the held array's address stays inside the call");
        assertEquals(0, nested.getNativePointer(), "so does the nested native array's");
        assertEquals(entries[2], directPointer.getNativePointer(), "a direct buffer's address outlives the call");
        assertEquals(0x9000, ((Pointer) nested.getPointers()[0]).getNativePointer());

        // where NPP put another address there, it reaches the element
        NppStub.reset();
        NppStub.poke(0, 0, NppStub.longBytes(0x4444, 0x5555));
        call(Pointer.to(array, nested), 2);
        assertEquals(0x4444, array.getNativePointer());
        assertEquals(0x5555, nested.getNativePointer());
    }

    /**
     * NPP copies into an entry the address that another entry held: a held array's or a nested
     * array's, memory of the call only. That element is left as it was, as if NPP had left its
     * entry alone; an address of memory that outlives the call still reaches an element.
     */
    @Test
    void anotherElementsAddressOfMemoryHeldForTheCallNeverReachesJava()
    {
        Pointer array = Pointer.to(new byte[] {1, 2, 3, 4});
        Pointer nested = Pointer.to(TestPointers.at(0x9000));
        Pointer direct = Pointer.to(ByteBuffer.allocateDirect(8));
        Pointer first = TestPointers.at(0x1000).withByteOffset(16);
        Pointer second = TestPointers.at(0x2000).withByteOffset(16);
        Pointer third = TestPointers.at(0x3000);
        NppStub.copy(0, 8, 0, 8);    // the held array's entry into the first's
        NppStub.copy(0, 16, 32, 8);  // the nested array's into the second's
        NppStub.copy(0, 24, 40, 8);  // the direct buffer's into the third's
        long[] entries = call(Pointer.to(first, array, nested, direct, second, third), 6);
        assertEquals(0x1000, first.getNativePointer(), "the first element is left as it was");
        assertEquals(16, first.getByteOffset());
        assertEquals(0x2000, second.getNativePointer(), "the second element is left as it was");
        assertEquals(16, second.getByteOffset());
        assertEquals(entries[3], third.getNativePointer(), "a direct buffer's address outlives the call");
        assertEquals(0, array.getNativePointer());
        assertEquals(0, nested.getNativePointer());
    }

    /** One call whose array of pointers holds target, and what NPP writes into it. */
    private record OtherParameter(String what, Runnable npp, java.util.function.Function<Pointer, Integer> call)
    {
    }

    /** The typical call with pSrc1 (argument 0) and pDst (argument 4). */
    private static int add(Pointer src1, Pointer dst)
    {
        return Rararu.nppiAdd_8u_C1RSfsNative(src1, 1, OTHER, 2, dst, 3, new NppiSize(1, 1), 0);
    }

    /**
     * NPP puts into an entry an address that another parameter of the call has for the call only:
     * a held array, a native array of pointers (nested or not, in the call's memory or on the
     * heap), the call's copy of a value array or of a plane array, the parameter before the array
     * of pointers or after it. The element is left as it was, as if NPP had left its entry alone.
     */
    @Test
    void anotherParametersAddressOfMemoryForTheCallNeverReachesJava()
    {
        NativePointerObject[] many = new NativePointerObject[200];  // more than the call's arena holds
        for (int i = 0; i < many.length; i++) {
            many[i] = TestPointers.at(0x10000 + 0x100 * i);
        }
        NativePointerObject[] planes = {TestPointers.at(0x6000), TestPointers.at(0x6100), TestPointers.at(0x6200)};
        NppiSize size = new NppiSize(1, 1);
        List<OtherParameter> cases = List.of(
            new OtherParameter("a held array before it", () -> NppStub.writeAddress(0, 4, 0),
                t -> add(Pointer.to(new byte[8]), Pointer.to(t))),
            new OtherParameter("an array-backed buffer before it", () -> NppStub.writeAddress(0, 4, 0),
                t -> add(Pointer.to(ByteBuffer.wrap(new byte[8])), Pointer.to(t))),
            new OtherParameter("an array of pointers before it", () -> NppStub.writeAddress(0, 4, 0),
                t -> add(Pointer.to(TestPointers.at(0x9000)), Pointer.to(t))),
            new OtherParameter("an array of pointers on the heap before it", () -> NppStub.writeAddress(0, 4, 0),
                t -> add(Pointer.to(many), Pointer.to(t))),
            new OtherParameter("a nested array of pointers before it", () -> NppStub.copyBetween(0, 0, 4, 0, 8),
                t -> add(Pointer.to(Pointer.to(TestPointers.at(0x9000))), Pointer.to(t))),
            new OtherParameter("a held array nested before it", () -> NppStub.copyBetween(0, 0, 4, 0, 8),
                t -> add(Pointer.to(Pointer.to(new byte[8])), Pointer.to(t))),
            new OtherParameter("an array-backed buffer after it", () -> NppStub.writeAddress(4, 0, 0),
                t -> add(Pointer.to(t), Pointer.to(ByteBuffer.wrap(new byte[8])))),
            new OtherParameter("a nested array of pointers after it", () -> NppStub.copyBetween(4, 0, 0, 0, 8),
                t -> add(Pointer.to(t), Pointer.to(Pointer.to(TestPointers.at(0x9000))))),
            new OtherParameter("the array's own", () -> NppStub.writeAddress(0, 0, 0),
                t -> add(Pointer.to(t), OTHER)),
            new OtherParameter("a value array", () -> NppStub.writeAddress(1, 2, 0),
                t -> Rararu.nppiYCbCr420ToRGB_8u_P3C3RNative(OTHER, new int[] {1, 2, 3}, Pointer.to(t), 4, size)),
            new OtherParameter("a plane array", () -> NppStub.writeAddress(5, 2, 0),
                t -> Rararu.nppiLUT_Linear_8u_C3RNative(OTHER, 1, Pointer.to(t), 3, size, planes, planes,
                    new int[] {2, 2, 2})));
        assertAll(cases.stream().map(c -> () -> {
            NppStub.reset();
            Pointer target = TestPointers.at(0x1000).withByteOffset(16);
            c.npp().run();
            assertEquals(0, c.call().apply(target), c.what());
            assertEquals(1, NppStub.calls().length, c.what());
            assertEquals(0x1000, target.getNativePointer(), c.what());
            assertEquals(16, target.getByteOffset(), c.what());
        }));

        // an address NPP copies from another parameter's memory still reaches the element
        NppStub.reset();
        Pointer target = new Pointer();
        NppStub.copyBetween(0, 0, 4, 0, 8);
        assertEquals(0, add(Pointer.to(TestPointers.at(0x9000)), Pointer.to(target)));
        assertEquals(0x9000, target.getNativePointer());
    }

    /**
     * Under a cap on the local references a native method may ask room for (HotSpot's
     * -XX:MaxJNILocalCapacity), arrays of pointers too large for the native method's frame but
     * small enough to ask room for work as the larger ones do: every entry reaches NPP and every
     * element receives its address.
     */
    @Test
    void arraysWorkWhereTheVmRefusesRoomForTheirReferences() throws Exception
    {
        String[] sizes = {"13", "20", "21", "64", "300", "1024", "1025"};
        ChildJvm child = ChildJvm.runWithFlags(List.of("-XX:MaxJNILocalCapacity=64"), LocalCapacityProbeMain.class,
            sizes);
        assertEquals(0, child.exitCode, child::toString);
        List<String> lines = child.errLines("array ");
        assertEquals(sizes.length, lines.size(), child::toString);
        for (int i = 0; i < sizes.length; i++) {
            assertEquals(sizes[i] + ": status 0, 0 entries wrong, 0 elements wrong", lines.get(i), child::toString);
        }
        assertFalse(child.out.contains("WARNING"), child::toString);
    }

    @Test
    void arrayBackedElementsAreHeldAcrossTheCall()
    {
        byte[] data = new byte[8];
        Pointer p = Pointer.to(Pointer.to(data).withByteOffset(2));
        // NPP writes through the element's address, which it reads from the array
        NppStub.capture(0, 8);
        assertEquals(0, Rararu.nppiAdd_8u_C1RSfsNative(p, 1, OTHER, 2, OTHER, 3, new NppiSize(1, 1), 0));
        long entry = NppStub.capturedLongs(NppStub.onlyCall(), 0)[0];
        assertTrue(entry != 0);
    }

    @Test
    void oneElementTwiceEndsWithWhatItsLaterEntryHeld()
    {
        // Written back in order: the later entry, unchanged, wins over what
        // NPP put into the earlier one.
        Pointer p = TestPointers.at(0x1000);
        NppStub.poke(0, 0, NppStub.longBytes(0x5000));
        long[] entries = call(Pointer.to(p, p), 2);
        assertEquals(0x1000, entries[1]);
        assertEquals(0x1000, p.getNativePointer());
    }

    /**
     * Arrays as small as the native frame's local references hold, larger ones that get room made
     * for them, and larger still that work in local frames, each with device pointers (one with a
     * byte offset), direct buffers, array-backed buffers and a null: every entry reaches NPP, and
     * every element receives what it must.
     */
    @Test
    void everySizeGivesTheSameEntriesAndWriteBacks()
    {
        for (int n : new int[] {5, 11, 12, 64, 65, 300, 1100}) {
            NativePointerObject[] elements = new NativePointerObject[n];
            ByteBuffer[] buffers = new ByteBuffer[n];
            for (int i = 0; i < n; i++) {
                switch (i % 5) {
                case 0:
                    elements[i] = TestPointers.at(0x10000L + 64 * i);
                    break;
                case 1:
                    elements[i] = TestPointers.at(0x10000L + 64 * i).withByteOffset(8);
                    break;
                case 2:
                    buffers[i] = ByteBuffer.allocateDirect(16);
                    elements[i] = Pointer.to(buffers[i]);
                    break;
                case 3:
                    elements[i] = Pointer.to(new byte[16]);
                    break;
                default:
                    elements[i] = null;
                    break;
                }
            }
            NppStub.reset();
            long[] entries = call(Pointer.to(elements), n);
            for (int i = 0; i < n; i++) {
                String at = "entry " + i + " of " + n;
                switch (i % 5) {
                case 0:
                    assertEquals(0x10000L + 64 * i, entries[i], at);
                    assertEquals(0x10000L + 64 * i, elements[i].getNativePointer(), at);
                    break;
                case 1:
                    assertEquals(0x10000L + 64 * i + 8, entries[i], at);
                    assertEquals(0x10000L + 64 * i + 8, elements[i].getNativePointer(), at + ": the offset folded in");
                    assertEquals(0, ((Pointer) elements[i]).getByteOffset(), at);
                    break;
                case 2:
                    assertTrue(entries[i] != 0, at);
                    assertEquals(entries[i], elements[i].getNativePointer(), at + ": a direct buffer's address reaches Java");
                    break;
                case 3:
                    assertTrue(entries[i] != 0, at);
                    assertEquals(0, elements[i].getNativePointer(), at + ": a held array's address stays in the call");
                    break;
                default:
                    assertEquals(0, entries[i], at);
                    break;
                }
            }
        }
    }

    @Test
    void largeArraysWork()
    {
        NativePointerObject[] elements = new NativePointerObject[100_000];
        for (int i = 0; i < elements.length; i++) {
            elements[i] = TestPointers.at(0x1000L + i);
        }
        long[] first = call(Pointer.to(elements), 2);
        assertEquals(0x1000L, first[0]);
        assertEquals(0x1001L, first[1]);
        assertEquals(0x1000L + 99_999, elements[99_999].getNativePointer());
    }
}
