package pelora.tavic.test;

import pelora.tavic.Rararu;
import pelora.tavic.RararuLibrary;

/**
 * Child JVM: asks for the library's name, then makes two native calls;
 * reports each on standard error.
 */
public final class LibraryNameProbeMain
{
    public static void main(String[] args)
    {
        System.err.println("name: " + Rararu.libraryName());
        System.err.println("name from RararuLibrary: " + RararuLibrary.libraryName());
        for (int i = 1; i <= 2; i++) {
            try {
                Rararu.setLogLevelNative(1);
                System.err.println("call " + i + ": ran");
            } catch (Throwable t) {
                System.err.println("call " + i + ": " + t);
            }
        }
    }

    private LibraryNameProbeMain()
    {
    }
}
