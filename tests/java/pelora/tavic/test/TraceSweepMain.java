package pelora.tavic.test;

import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

import pelora.tavic.Rararu;
import pelora.tavic.TypedPointer;
import pelora.tavic.test.Catalog.Call;
import pelora.tavic.test.Catalog.Wrapper;

/**
 * Child JVM: calls every wrapper once at log level 5. Standard output gets
 * the native trace only; the expected lines (as patterns) go to the file
 * named by the argument.
 */
public final class TraceSweepMain
{
    public static void main(String[] args) throws Throwable
    {
        try (PrintStream expected = new PrintStream(args[0], StandardCharsets.ISO_8859_1.name())) {
            Rararu.setLogLevelNative(5);
            for (Wrapper w : Catalog.wrappers()) {
                Call call = new Call(w);
                expected.println(call.expectedTrace().pattern());
                Object answer = w.invoke(call.args);
                if (answer instanceof TypedPointer) {
                    Rararu.setLogLevelNative(1);
                    Rararu.nppiFreeNative((TypedPointer) answer);
                    Rararu.setLogLevelNative(5);
                }
            }
        }
    }

    private TraceSweepMain()
    {
    }
}
