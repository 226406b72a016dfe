package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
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

/** A pointer array of 100,000 elements, passed again and again. */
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
        // else a direct buffer.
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
                    elements[i] = Pointer.to(ByteBuffer.allocateDirect(16));
                }
            }
        }
        Pointer p = Pointer.to(elements);
        long handedOut = 0x7654321000L;
        // NPP writes an address into the last element's entry.
        NppStub.poke(0, 8L * (N - 1), NppStub.longBytes(handedOut));
        NppStub.capture(0, 16);
        for (int round = 0; round < 20; round++) {
            NppStub.reset();
            NppStub.poke(0, 8L * (N - 1), NppStub.longBytes(handedOut + round));
            NppStub.capture(0, 16);
            assertEquals(0, Rararu.nppiAbs_16s_C1IRNative(p, 64, new NppiSize(8, 8)));
            Matcher m = Pattern.compile(" @0=([0-9a-f]{32})").matcher(NppStub.onlyCall());
            assertTrue(m.find(), NppStub.onlyCall());
            assertEquals(0x10000008L, Long.reverseBytes(Long.parseUnsignedLong(m.group(1).substring(0, 16), 16)));
            assertEquals(0x20000040L, Long.reverseBytes(Long.parseUnsignedLong(m.group(1).substring(16), 16)));
            assertEquals(handedOut + round, elements[N - 1].getNativePointer(), "the address NPP wrote");
        }
        for (int i = 0; i < N - 1; i++) {
            switch (i % 4) {
            case 0:
                assertEquals(0x10000008L + 64L * i, elements[i].getNativePointer());
                assertEquals(0, ((Pointer) elements[i]).getByteOffset());
                break;
            case 1: assertEquals(0x20000000L + 64L * i, elements[i].getNativePointer()); break;
            case 2: assertNull(elements[i]); break;
            default:
                if (i % 100 == 3) {
                    assertEquals(0, elements[i].getNativePointer(), "a held array's address stays in the call");
                }
            }
        }
    }
}
