package pelora.tavic.test;

import java.nio.ByteBuffer;

import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/**
 * Child JVM: runs one logging scenario. Standard output carries only what
 * the native library prints; what Java sees goes to standard error.
 */
public final class LogProbeMain
{
    public static void main(String[] args)
    {
        String scenario = args[0];
        Pointer a = TestPointers.at(0x1000);
        Pointer b = TestPointers.at(0x2000);
        Pointer c = TestPointers.at(0x3000);
        NppiSize size = new NppiSize(8, 4);
        Pointer readOnly = Pointer.to(ByteBuffer.allocate(16).asReadOnlyBuffer());
        switch (scenario) {
        case "level1":
            // the load and calls, good and bad, print nothing at the initial level
            add(a, b, c, size);
            add(a, null, c, size);
            add(a, readOnly, c, size);
            break;
        case "level5":
            Rararu.setLogLevelNative(5);
            add(a, b, c, size);
            add(a, null, null, size);
            Rararu.setLogLevelNative(4);
            add(a, b, c, size);
            break;
        case "level6":
            Rararu.setLogLevelNative(6);
            Rararu.nppiFreeNative(a);
            break;
        case "level6Views":
            // every form of view, nested in an array of pointers
            Rararu.setLogLevelNative(6);
            add(Pointer.to(a, Pointer.to(ByteBuffer.allocateDirect(8)), null, Pointer.to(new byte[4])), b, c, size);
            break;
        case "level6EveryView": {
            // each form of view at the top and inside an array of pointers; a null element
            Rararu.setLogLevelNative(6);
            ByteBuffer direct = ByteBuffer.allocateDirect(16);
            add(TestPointers.plain(0x1000), new Pointer(), Pointer.to(direct), size);
            add(Pointer.to(new byte[16]), b, Pointer.to(TestPointers.plain(0x4000), null, new Pointer(),
                Pointer.to(TestPointers.at(0x5000)), Pointer.to(direct), Pointer.to(new short[4])), size);
            break;
        }
        case "failedView":
            Rararu.setLogLevelNative(6);
            add(a, readOnly, c, size);
            System.err.println("npp calls " + NppStub.calls().length);
            break;
        case "bufferLevel1":
            add(a, readOnly, c, size);
            break;
        case "bufferLevel0":
            Rararu.setLogLevelNative(0);
            add(a, readOnly, c, size);
            break;
        case "levelMinus1":
            Rararu.setLogLevelNative(-1);
            add(a, readOnly, c, size);
            add(a, b, c, size);
            break;
        default:
            throw new IllegalArgumentException(scenario);
        }
    }

    private static void add(Object p1, Object p2, Object p3, Object size)
    {
        try {
            int status = Rararu.nppiAdd_8u_C1RSfsNative((pelora.NativePointerObject) p1, 1,
                (pelora.NativePointerObject) p2, 2, (pelora.NativePointerObject) p3, 3, (NppiSize) size, 4);
            System.err.println("status " + status);
        } catch (RuntimeException e) {
            System.err.println(e.getClass().getName() + ": " + e.getMessage());
        }
    }

    private LogProbeMain()
    {
    }
}
