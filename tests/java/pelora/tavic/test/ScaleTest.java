package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/** An array of pointers of 100,000 elements, passed again and again. */
class ScaleTest
{
    private static final int N = 100000;

    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    @Test
    void aHundredThousandElementPointerArray()
    {
        // Every fourth element a device pointer with an offset, then a plain
        // pointer object, a null and (every 100th) an array-backed buffer or
        // else a direct buffer, whose memory begins with its element's index.
        NativePointerObject[] elements = new NativePointerObject[N];
        float[][] arrays = new float[N / 100][];
        for (int i = 0; i < N; i++) {
            switch (i % 4) {
            case 0: elements[i] = TestPointers.at(0x10000000L + 64L * i).withByteOffset(8); break;
            case 1: elements[i] = TestPointers.plain(0x20000000L + 64L * i); break;
            case 2: elements[i] = null; break;
            default:
                if (i % 100 == 3) {
                    arrays[i / 100] = new float[4];
                    elements[i] = Pointer.to(arrays[i / 100]);
                } else {
                    elements[i] = Pointer.to(ByteBuffer.allocateDirect(16).order(ByteOrder.nativeOrder()).putInt(0, i));
                }
            }
        }
        Pointer p = Pointer.to(elements);
        long handedOut = 0x7654321000L;
        // what NPP found in every entry of the first call, before it wrote its address
        long[] first = null;
        for (int round = 0; round < 20; round++) {
            NppStub.reset();
            // NPP writes an address into the last element's entry.
            NppStub.poke(0, 8L * (N - 1), NppStub.longBytes(handedOut + round));
            NppStub.capture(0, round == 0 ? 8 * N : 16);
            assertEquals(0, Rararu.nppiAbs_16s_C1IRNative(p, 64, new NppiSize(8, 8)));
            long[] entries = NppStub.capturedLongs(NppStub.onlyCall(), 0);
            assertEquals(0x10000008L, entries[0]);
            assertEquals(0x20000040L, entries[1]);
            assertEquals(handedOut + round, elements[N - 1].getNativePointer(), "the address NPP wrote");
            if (round == 0) {
                first = entries;
            }
        }
        for (int i = 0; i < N - 1; i++) {
            String what = "element " + i;
            switch (i % 4) {
            case 0:
                assertEquals(0x10000008L + 64L * i, first[i], what);
                assertEquals(0x10000008L + 64L * i, elements[i].getNativePointer());
                assertEquals(0, ((Pointer) elements[i]).getByteOffset());
                break;
            case 1:
                assertEquals(0x20000000L + 64L * i, first[i], what);
                assertEquals(0x20000000L + 64L * i, elements[i].getNativePointer());
                break;
            case 2:
                assertEquals(0, first[i], what);
                assertNull(elements[i]);
                break;
            default:
                assertNotEquals(0, first[i], what + ": NPP found no address");
                if (i % 100 == 3) {
                    assertEquals(0, elements[i].getNativePointer(), "a held array's address stays in the call");
                } else {
                    // the direct buffer's own memory, whose address reaches its element
                    assertArrayEquals(ByteBuffer.allocate(4).order(ByteOrder.nativeOrder()).putInt(i).array(),
                        NppStub.peek(first[i], 4), what + ": NPP found another buffer's memory");
                    assertEquals(first[i], elements[i].getNativePointer(), what);
                    assertEquals(0, ((Pointer) elements[i]).getByteOffset(), what);
                }
            }
        }
    }
}
