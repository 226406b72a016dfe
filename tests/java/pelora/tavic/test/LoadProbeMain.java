package pelora.tavic.test;

import pelora.tavic.Rararu;

/** Child JVM: loads the library; reports on standard error whether the load took. */
public final class LoadProbeMain
{
    public static void main(String[] args)
    {
        try {
            Rararu.setLogLevelNative(1);
            System.err.println("loaded");
        } catch (Throwable t) {
            System.err.println("refused: " + t);
            System.exit(3);
        }
    }

    private LoadProbeMain()
    {
    }
}
