package pelora.tavic.test;

import pelora.Pointer;
import pelora.TestPointers;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/**
 * Child JVM: one call during which the log level changes, as another thread
 * could change it while NPP runs. Standard output carries only what the
 * native library prints; what Java sees goes to standard error.
 */
public final class MidCallProbeMain
{
    public static void main(String[] args)
    {
        int before;
        int during;
        switch (args[0]) {
        case "raise":
            before = 5;
            during = 6;
            break;
        case "lower":
            before = 6;
            during = 1;
            break;
        default:
            throw new IllegalArgumentException(args[0]);
        }
        Rararu.setLogLevelNative(before);
        boolean[] ran = {false};
        NppStub.duringNextCall(() -> {
            Rararu.setLogLevelNative(during);
            ran[0] = true;
        });
        int status = Rararu.nppiAdd_8u_C1RSfsNative(Pointer.to(TestPointers.at(0x1000), TestPointers.at(0x2000)), 1,
            TestPointers.at(0x3000), 2, TestPointers.at(0x4000), 3, new NppiSize(1, 1), 0);
        System.err.println("status " + status);
        System.err.println("changed during the call " + ran[0]);
        if (NppStub.hookFailure() != null) {
            System.err.println("change failed " + NppStub.hookFailure());
        }
    }

    private MidCallProbeMain()
    {
    }
}
