package pelora.tavic.test;

import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;
import pelora.tavic.test.Catalog.Call;
import pelora.tavic.test.Catalog.Param;
import pelora.tavic.test.Catalog.Wrapper;

/**
 * Child JVM: for each argument "wrapper|parameter|value", calls the wrapper
 * at log level 5 with that one value chosen. Standard output carries the
 * trace; standard error what NPP received, one line per call, each after
 * {@link #RECEIVED}.
 */
public final class ConstantProbeMain
{
    static final String RECEIVED = "npp received: ";

    public static void main(String[] args) throws Throwable
    {
        Rararu.setLogLevelNative(5);
        for (String chosen : args) {
            String[] f = chosen.split("\\|");
            Wrapper w = Catalog.wrapper(f[0]);
            Call call = new Call(w);
            int i = 0;
            while (!w.params.get(i).name.equals(f[1])) {
                i++;
            }
            call.args[i] = parse(w.params.get(i), f[2]);
            NppStub.reset();
            w.invoke(call.args);
            System.err.println(RECEIVED + NppStub.onlyCall());
        }
    }

    private static Object parse(Param p, String v)
    {
        switch (p.kind) {
        case "byte": return (byte) Integer.parseInt(v);
        case "short": return (short) Integer.parseInt(v);
        case "float": return v.startsWith("bits:") ? Float.intBitsToFloat(Integer.parseUnsignedInt(v.substring(5), 16))
            : Float.parseFloat(v);
        default: return Integer.parseInt(v);
        }
    }

    private ConstantProbeMain()
    {
    }
}
