package pelora.tavic.demo;

import java.nio.ByteBuffer;

import pelora.NativePointerObject;
import pelora.Pointer;
import pelora.tavic.NppiSize;
import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;
import pelora.tavic.stub.NppStub;

/**
 * Makes the typical calls against the NPP stand-in with the trace on, and
 * prints after each what NPP received and the answer.
 */
public final class Demo
{
    public static void main(String[] args)
    {
        Rararu.setLogLevelNative(5);

        step("Allocate three 64 x 16 device images");
        int[] pitch = new int[1];
        TypedPointer src1 = Rararu.nppiMalloc_8u_C1Native(64, 16, pitch);
        show("image at " + src1 + ", pitch " + pitch[0] + " bytes");
        TypedPointer src2 = Rararu.nppiMalloc_8u_C1Native(64, 16, pitch);
        show("image at " + src2 + ", pitch " + pitch[0] + " bytes");
        TypedPointer dst = Rararu.nppiMalloc_8u_C1Native(64, 16, pitch);
        show("image at " + dst + ", pitch " + pitch[0] + " bytes");

        NppiSize roi = new NppiSize(64, 16);
        step("The typical call: nppiAdd_8u_C1RSfs on device pointers");
        show("status " + Rararu.nppiAdd_8u_C1RSfsNative(src1, pitch[0], src2, pitch[0], dst, pitch[0], roi, 1));

        step("The same with host memory: a direct buffer and an array-backed buffer");
        ByteBuffer direct = ByteBuffer.allocateDirect(64 * 16);
        byte[] host = new byte[64 * 16];
        show("status " + Rararu.nppiAdd_8u_C1RSfsNative(Pointer.to(direct), 64, src2, pitch[0],
            Pointer.to(host).withByteOffset(64), 64, new NppiSize(64, 15), 0));

        step("Set a four-channel image to one value per channel");
        byte[] values = {10, 20, 30, (byte) 255};
        show("status " + Rararu.nppiSet_8u_C4RNative(values, dst, pitch[0], new NppiSize(16, 16)));

        step("Split a three-channel image into planes given as an array of pointers");
        NativePointerObject[] planes = {src1, src2, dst};
        show("status " + Rararu.nppiCopy_8u_C3P3RNative(src1, pitch[0], planes, pitch[0], new NppiSize(16, 16)));

        step("Allocate a graph-cut state through ppState, an array of one pointer");
        // The stand-in, told to hand out states, plays NPP's part: it shows
        // the entry it found behind ppState (the empty pointer's address, 0),
        // then writes the address of a block it allocates there, which
        // reaches the element after the call.
        Pointer state = new Pointer();
        NppStub.handOutStates(true);
        NppStub.capture(1, 8);
        int status = Rararu.nppiGraphcutInitAllocNative(new NppiSize(16, 16), Pointer.to(state), dst);
        show("status " + status + " (@1: the entry NPP found behind ppState); the state object now " + state);

        step("Free the state: its address goes back to NPP, which frees the block");
        int freed = Rararu.nppiGraphcutFreeNative(state);
        show("status " + freed + "; blocks the stand-in holds: " + NppStub.liveAllocations() + " (the three images)");

        step("A status that NPP answers comes back unchanged (the stand-in is told to answer -4)");
        NppStub.setStatus(-4);
        show("status " + Rararu.nppiSub_8u_C1RSfsNative(src1, pitch[0], src2, pitch[0], dst, pitch[0], roi, 0));

        step("Bad input gets its Java exception and never reaches NPP");
        try {
            Rararu.nppiAdd_8u_C1RSfsNative(src1, pitch[0], null, pitch[0], dst, pitch[0], roi, 0);
        } catch (NullPointerException e) {
            show(e.toString());
        }

        step("Free the images");
        for (TypedPointer image : new TypedPointer[] {src1, src2, dst}) {
            Rararu.nppiFreeNative(image);
            show("freed " + image);
        }
    }

    private static void step(String title)
    {
        NppStub.flushNativeOutput();
        System.out.println();
        System.out.println("== " + title);
        System.out.flush();
        NppStub.reset();
    }

    /** What NPP received since the last step or show, and the call's answer; then the stand-in's choices end. */
    private static void show(String result)
    {
        NppStub.flushNativeOutput();
        for (String call : NppStub.calls()) {
            System.out.println("   NPP received " + call);
        }
        System.out.println("   -> " + result);
        System.out.flush();
        NppStub.reset();
    }

    private Demo()
    {
    }
}
