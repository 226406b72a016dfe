package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.Test;

/**
 * Constants and enumeration values: the bits Java passes reach NPP
 * unchanged in NPP's type, and the trace prints them as Java passed them.
 */
class ConstantTest
{
    // wrapper, parameter, Java value, what the trace prints, what NPP receives
    // (null: the text is the C run time's and is not fixed here)
    private static final String[][] CASES = {
        {"nppiSet_8u_C1R", "nValue", "65", "A", "65"},
        {"nppiSet_8u_C1R", "nValue", "-1", "\u00ff", "255"},
        {"nppiSet_8s_C1R", "nValue", "-1", "\u00ff", "-1"},
        {"nppiSet_16u_C1R", "nValue", "-1", "-1", "65535"},
        {"nppiSet_16u_C1R", "nValue", "40000", "-25536", "40000"},
        {"nppiSet_16s_C1R", "nValue", "-32768", "-32768", "-32768"},
        {"nppiSet_32s_C1R", "nValue", "-2147483648", "-2147483648", "-2147483648"},
        {"nppiAddC_8u_C1RSfs", "nConstant", "-56", "\u00c8", "200"},
        {"nppiMulC_16u_C1RSfs", "nConstant", "-1", "-1", "65535"},
        {"nppiAbsDiffC_16u_C1R", "nConstant", "70000", "70000", "70000"},
        {"nppiAbsDiffC_16u_C1R", "nConstant", "-1", "-1", "-1"},
        {"nppiDiv_Round_8u_C1RSfs", "rndMode", "7", "7", "7"},
        {"nppiDiv_Round_8u_C1RSfs", "nScaleFactor", "-3", "-3", "-3"},
        {"nppiAddWeighted_32f_C1IR", "nAlpha", "1e-7", "0.000000", "0x33d6bf95"},
        {"nppiAddWeighted_32f_C1IR", "nAlpha", "-0.0", "-0.000000", "0x80000000"},
        {"nppiAddWeighted_32f_C1IR", "nAlpha", "bits:7fa00001", null, "0x7fa00001"},
        {"nppiAddWeighted_32f_C1IR", "nAlpha", "bits:00000001", "0.000000", "0x00000001"},
    };

    @Test
    void constantsReachNppWithTheirBitsAndTraceAsJavaPassedThem() throws Exception
    {
        List<String> specs = new ArrayList<>();
        for (String[] c : CASES) {
            specs.add(c[0] + "|" + c[1] + "|" + c[2]);
        }
        ChildJvm child = ChildJvm.run(ConstantProbeMain.class, specs.toArray(new String[0]));
        assertEquals(0, child.exitCode, child::toString);
        String[] traces = child.out.split("\n");
        List<String> received = child.errLines(ConstantProbeMain.RECEIVED);
        assertEquals(CASES.length, traces.length, child::toString);
        assertEquals(CASES.length, received.size(), child::toString);
        for (int i = 0; i < CASES.length; i++) {
            String[] c = CASES[i];
            String name = c[0] + " " + c[1] + "=" + c[2];
            if (c[3] != null) {
                assertTrue(traces[i].contains(c[1] + "=" + c[3] + ",") || traces[i].contains(c[1] + "=" + c[3] + ")"),
                    name + ": " + traces[i]);
            }
            String got = Catalog.bitsOnly(received.get(i));
            assertTrue(got.contains(c[1] + "=" + c[4] + ",") || got.contains(c[1] + "=" + c[4] + ")"), name + ": " + got);
        }
    }
}
