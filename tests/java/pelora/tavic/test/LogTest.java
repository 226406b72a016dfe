package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.regex.Pattern;

import org.junit.jupiter.api.Test;

/** The native log, read byte for byte from a child JVM's standard output. */
class LogTest
{
    private static ChildJvm probe(String scenario) throws Exception
    {
        ChildJvm child = ChildJvm.run(LogProbeMain.class, scenario);
        assertEquals(0, child.exitCode, child::toString);
        return child;
    }

    private static void assertLines(String expectedPattern, String actual)
    {
        assertTrue(Pattern.compile(expectedPattern, Pattern.DOTALL).matcher(actual).matches(),
            () -> "log\n" + actual + "\ndoes not match\n" + expectedPattern);
    }

    private static final String REF = "0x[0-9a-f]+";

    @Test
    void initialLevelPrintsNothing() throws Exception
    {
        ChildJvm child = probe("level1");
        assertEquals(Messages.NEITHER_DIRECT_NOR_ARRAY + "\n", child.out,
            "only the unusable buffer is reported at level 1");
        assertTrue(child.err.contains("status 0"), child::toString);
        assertTrue(child.err.contains("java.lang.NullPointerException: " + Messages.nullParameter("pSrc2", "nppiAdd_8u_C1RSfs")));
        assertTrue(child.err.contains("java.lang.IllegalArgumentException: Buffer is neither direct nor has an array"));
    }

    @Test
    void levelFiveTracesEachCallThatPassesItsChecks() throws Exception
    {
        ChildJvm child = probe("level5");
        assertLines(Pattern.quote("Executing nppiAdd_8u_C1RSfs(pSrc1=") + REF + Pattern.quote(", nSrc1Step=1, pSrc2=") + REF
            + Pattern.quote(", nSrc2Step=2, pDst=") + REF + Pattern.quote(", nDstStep=3, oSizeROI=") + REF
            + Pattern.quote(", nScaleFactor=4)\n"), child.out);
        assertTrue(child.err.contains(Messages.nullParameter("pSrc2", "nppiAdd_8u_C1RSfs")), child::toString);
        // the references printed are not the addresses the pointers stand for
        assertTrue(!child.out.contains("pSrc1=0x1000,"), child.out);
    }

    @Test
    void levelSixTracesTheViews() throws Exception
    {
        ChildJvm child = probe("level6");
        assertLines(Pattern.quote("Executing nppiFree(pData=") + REF + Pattern.quote(")\n")
            + Pattern.quote("Initializing pointer data for Java NativePointerObject ") + REF + "\n"
            + Pattern.quote("Initializing NativePointerData\nReleasing NativePointerData\n"), child.out);
    }

    @Test
    void levelSixTracesTheViewsOfAnArrayOfPointersInOrder() throws Exception
    {
        ChildJvm child = probe("level6Views");
        String start = Pattern.quote("Initializing pointer data for Java NativePointerObject ") + REF + "\n";
        assertLines(Pattern.quote("Executing nppiAdd_8u_C1RSfs(") + "[^\n]*\n"
            + start + Pattern.quote("Initializing PointersArrayPointerData\n")
            + start + Pattern.quote("Initializing NativePointerData\n")
            + start + Pattern.quote("Initializing DirectBufferPointerData\n")
            + start + Pattern.quote("Initializing ArrayBufferPointerData\n")
            + start + Pattern.quote("Initializing NativePointerData\n")
            + start + Pattern.quote("Initializing NativePointerData\n")
            + Pattern.quote("Releasing PointersArrayPointerData\nReleasing NativePointerData\n"
                + "Releasing DirectBufferPointerData\nReleasing ArrayBufferPointerData\n"
                + "Releasing NativePointerData\nReleasing NativePointerData\n"), child.out);
        assertTrue(child.err.contains("status 0"), child::toString);
    }

    /**
     * Every form of view, byte for byte and in order: a pointer object that is not a pelora.Pointer
     * and an empty Pointer (NativePointerObjectPointerData), a direct and an array-backed buffer, a
     * device address, an array of pointers holding each of them, a nested array and a null element,
     * which has no view and prints nothing. The views are released in parameter order, an array's
     * elements right after the array.
     */
    @Test
    void levelSixPrintsTheLinesOfEveryFormOfView() throws Exception
    {
        ChildJvm child = probe("level6EveryView");
        String start = Pattern.quote("Initializing pointer data for Java NativePointerObject ") + REF + "\n";
        String trace = Pattern.quote("Executing nppiAdd_8u_C1RSfs(pSrc1=") + REF + Pattern.quote(", nSrc1Step=1, pSrc2=") + REF
            + Pattern.quote(", nSrc2Step=2, pDst=") + REF + Pattern.quote(", nDstStep=3, oSizeROI=") + REF
            + Pattern.quote(", nScaleFactor=4)\n");
        assertLines(trace
            + start + Pattern.quote("Initializing NativePointerObjectPointerData\n")
            + start + Pattern.quote("Initializing NativePointerObjectPointerData\n")
            + start + Pattern.quote("Initializing DirectBufferPointerData\n")
            + Pattern.quote("Releasing NativePointerObjectPointerData\n"
                + "Releasing NativePointerObjectPointerData\n"
                + "Releasing DirectBufferPointerData\n")
            + trace
            + start + Pattern.quote("Initializing ArrayBufferPointerData\n")
            + start + Pattern.quote("Initializing NativePointerData\n")
            + start + Pattern.quote("Initializing PointersArrayPointerData\n")
            + start + Pattern.quote("Initializing NativePointerObjectPointerData\n")
            + start + Pattern.quote("Initializing NativePointerObjectPointerData\n")
            + start + Pattern.quote("Initializing PointersArrayPointerData\n")
            + start + Pattern.quote("Initializing NativePointerData\n")
            + start + Pattern.quote("Initializing DirectBufferPointerData\n")
            + start + Pattern.quote("Initializing ArrayBufferPointerData\n")
            + Pattern.quote("Releasing ArrayBufferPointerData\n"
                + "Releasing NativePointerData\n"
                + "Releasing PointersArrayPointerData\n"
                + "Releasing NativePointerObjectPointerData\n"
                + "Releasing NativePointerObjectPointerData\n"
                + "Releasing PointersArrayPointerData\n"
                + "Releasing NativePointerData\n"
                + "Releasing DirectBufferPointerData\n"
                + "Releasing ArrayBufferPointerData\n"), child.out);
        assertEquals(2, child.errLines("status 0").size(), child::toString);
    }

    @Test
    void aFailedViewReleasesTheViewsMadeBeforeIt() throws Exception
    {
        ChildJvm child = probe("failedView");
        assertLines(Pattern.quote("Executing nppiAdd_8u_C1RSfs(") + "[^\n]*\n"
            + Pattern.quote("Initializing pointer data for Java NativePointerObject ") + REF + "\n"
            + Pattern.quote("Initializing NativePointerData\n")
            + Pattern.quote("Initializing pointer data for Java NativePointerObject ") + REF + "\n"
            + Pattern.quote(Messages.NEITHER_DIRECT_NOR_ARRAY + "\n")
            + Pattern.quote("Releasing NativePointerData\n"), child.out);
        assertTrue(child.err.contains("IllegalArgumentException: Buffer is neither direct nor has an array"), child::toString);
        assertTrue(child.err.contains("npp calls 0"), child::toString);
    }

    @Test
    void levelZeroAndBelowSilenceEverythingButNotTheExceptions() throws Exception
    {
        for (String scenario : new String[] {"bufferLevel0", "levelMinus1"}) {
            ChildJvm child = probe(scenario);
            assertEquals("", child.out, scenario);
            assertTrue(child.err.contains("IllegalArgumentException: Buffer is neither direct nor has an array"), child::toString);
        }
        assertEquals(Messages.NEITHER_DIRECT_NOR_ARRAY + "\n", probe("bufferLevel1").out);
    }
}
