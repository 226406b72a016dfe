package pelora.tavic.test;

import java.nio.ByteBuffer;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/**
 * Child JVM, started with a cap on the local references a native method may
 * ask room for: arrays of pointers of each size given, passed as pSrc1 of
 * one call. Prints on standard error, per size, the call's status (or its
 * exception) and how many entries NPP saw wrong and how many elements Java
 * got back wrong.
 */
public final class LocalCapacityProbeMain
{
    public static void main(String[] args)
    {
        Pointer other = TestPointers.at(0x2000);
        for (String arg : args) {
            int n = Integer.parseInt(arg);
            NativePointerObject[] elements = new NativePointerObject[n];
            long[] want = new long[n];
            for (int i = 0; i < n; i++) {
                if (i % 3 == 2) {
                    ByteBuffer b = ByteBuffer.allocateDirect(8);
                    elements[i] = Pointer.to(b);
                    want[i] = -1;  // an address of its own, the same in NPP and in Java
                } else {
                    elements[i] = TestPointers.at(0x10000L + 64 * i).withByteOffset(i % 3 == 1 ? 8 : 0);
                    want[i] = 0x10000L + 64 * i + (i % 3 == 1 ? 8 : 0);
                }
            }
            NppStub.reset();
            NppStub.capture(0, 8 * n);
            String outcome;
            int wrongEntries = 0;
            int wrongElements = 0;
            try {
                int status = Rararu.nppiAdd_8u_C1RSfsNative(Pointer.to(elements), 1, other, 2, other, 3,
                    new NppiSize(1, 1), 0);
                outcome = "status " + status;
                long[] entries = NppStub.capturedLongs(NppStub.onlyCall(), 0);
                for (int i = 0; i < n; i++) {
                    long w = want[i] == -1 ? elements[i].getNativePointer() : want[i];
                    if (entries[i] != w || entries[i] == 0) {
                        wrongEntries++;
                    }
                    if (elements[i].getNativePointer() != w || ((Pointer) elements[i]).getByteOffset() != 0) {
                        wrongElements++;
                    }
                }
            } catch (Throwable t) {
                outcome = t.toString();
            }
            System.err.println("array " + n + ": " + outcome + ", " + wrongEntries + " entries wrong, " + wrongElements
                + " elements wrong");
        }
    }

    private LocalCapacityProbeMain()
    {
    }
}
