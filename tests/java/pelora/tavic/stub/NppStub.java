package pelora.tavic.stub;

import java.util.Arrays;
import java.util.List;

/**
 * The NPP stand-in's journal and the choices a test makes for it: the status
 * every NPP function answers, the value written into host results, bytes
 * written behind an argument's address, and failing allocations.
 */
public final class NppStub
{
    static
    {
        System.loadLibrary("RararuTestSupport");
    }

    private NppStub()
    {
    }

    public static native void reset();
    public static native void setQuiet(boolean quiet);
    public static native void setStatus(int status);
    public static native void setResult(long integral, double real);
    public static native void failAllocations(boolean fail);
    /**
     * Until the next reset, the graph-cut state allocations write a new host block's address into
     * the entry behind their state pointer, which nppiGraphcutFree takes back.
     */
    public static native void handOutStates(boolean handOut);
    /** For every later call, writes the bytes at the address passed as argument (from 0), plus offset. */
    public static native void poke(int argument, long offset, byte[] bytes);
    /**
     * For every later call, with the pokes in the order given: copies count bytes found at the
     * address passed as argument plus from to that address plus to.
     */
    public static native void copy(int argument, long from, long to, int count);
    /** The same from the memory behind one argument into the memory behind another. */
    public static native void copyBetween(int fromArgument, long from, int toArgument, long to, int count);
    /**
     * For every later call, with the pokes in the order given: writes the address passed as
     * argument, eight bytes, at the address passed as intoArgument plus offset.
     */
    public static native void writeAddress(int argument, int intoArgument, long offset);
    /** For every later call, records count bytes found at the address passed as argument. */
    public static native void capture(int argument, int count);
    public static native String[] calls();
    public static native int liveAllocations();
    public static native byte[] peek(long address, int count);
    public static native void write(long address, byte[] bytes);
    /**
     * The next NPP call runs the action on the calling thread while it holds the arguments, before
     * it records or writes anything; what the action throws is kept for {@link #hookFailure()}.
     * Only for calls whose pointers hold no Java array.
     */
    public static void duringNextCall(Runnable action)
    {
        hookFailure = null;
        duringNextCallNative(() -> {
            try {
                action.run();
            } catch (Throwable t) {
                hookFailure = t;
            }
        });
    }

    /** What the last action of {@link #duringNextCall} threw, or null. */
    public static Throwable hookFailure()
    {
        return hookFailure;
    }

    private static volatile Throwable hookFailure;

    private static native void duringNextCallNative(Runnable action);

    /**
     * The next NPP call waits, holding its arguments (Java arrays included), until another thread
     * calls {@link #resumePausedCall}; for changes made while the calling thread may make no JNI
     * call. A wait that nobody ends gives up after a minute.
     */
    public static native void pauseNextCall();

    /** Waits up to millis for the paused call to be waiting inside NPP; false if it did not come. */
    public static native boolean awaitPausedCall(long millis);

    /** Lets the paused call go on; false if no call was waiting. */
    public static native boolean resumePausedCall();

    /** Writes out what the native log has buffered. */
    public static native void flushNativeOutput();

    public static List<String> journal()
    {
        return Arrays.asList(calls());
    }

    /** The one call recorded since the last reset. */
    public static String onlyCall()
    {
        String[] calls = calls();
        if (calls.length != 1) {
            throw new AssertionError("expected one NPP call, journal holds " + Arrays.toString(calls));
        }
        return calls[0];
    }

    public static byte[] longBytes(long... values)
    {
        byte[] b = new byte[8 * values.length];
        for (int i = 0; i < values.length; i++) {
            for (int k = 0; k < 8; k++) {
                b[8 * i + k] = (byte) (values[i] >>> (8 * k));
            }
        }
        return b;
    }

    // The bytes that capture() had recorded, read back from a journal line.

    /**
     * The bytes a capture recorded at the address passed as the argument (from 0) in the call of
     * the journal line; fails unless the line holds exactly one capture of that argument.
     */
    public static byte[] captured(String call, int argument)
    {
        String mark = " @" + argument + "=";
        int at = call.indexOf(mark);
        if (at < 0 || call.indexOf(mark, at + 1) >= 0) {
            throw new AssertionError("expected one capture of argument " + argument + " in " + call);
        }
        int from = at + mark.length();
        int to = call.indexOf(' ', from);
        if (to < 0) {
            to = call.length();
        }
        if ((to - from) % 2 != 0) {
            throw new AssertionError("an odd number of hex digits captured at argument " + argument + " in " + call);
        }
        byte[] b = new byte[(to - from) / 2];
        for (int i = 0; i < b.length; i++) {
            int high = Character.digit(call.charAt(from + 2 * i), 16);
            int low = Character.digit(call.charAt(from + 2 * i + 1), 16);
            if (high < 0 || low < 0) {
                throw new AssertionError("not hex digits captured at argument " + argument + " in " + call);
            }
            b[i] = (byte) (high << 4 | low);
        }
        return b;
    }

    /** The captured bytes read as the 64-bit values that {@link #longBytes} writes, such as the entries of an array of pointers. */
    public static long[] capturedLongs(String call, int argument)
    {
        byte[] b = captured(call, argument);
        if (b.length % 8 != 0) {
            throw new AssertionError(b.length + " bytes captured at argument " + argument + " are not whole 64-bit values");
        }
        long[] v = new long[b.length / 8];
        for (int i = 0; i < v.length; i++) {
            for (int k = 7; k >= 0; k--) {
                v[i] = v[i] << 8 | (b[8 * i + k] & 0xff);
            }
        }
        return v;
    }
}
