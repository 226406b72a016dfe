package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.regex.Pattern;

import org.junit.jupiter.api.Test;

/** At level 5 every wrapper prints exactly its one trace line, byte for byte. */
class TraceSweepTest
{
    @Test
    void everyWrapperTracesItsCall() throws Exception
    {
        Path expectedFile = Files.createTempFile("rararu-trace", ".txt");
        try {
            ChildJvm child = ChildJvm.run(TraceSweepMain.class, expectedFile.toString());
            assertEquals(0, child.exitCode, child::toString);
            List<String> expected = Files.readAllLines(expectedFile, StandardCharsets.ISO_8859_1);
            String[] lines = child.out.split("\n", -1);
            assertEquals("", lines[lines.length - 1], "the trace ends with a line end");
            assertEquals(expected.size(), lines.length - 1, "one trace line per call");
            for (int i = 0; i < expected.size(); i++) {
                Pattern p = Pattern.compile(expected.get(i));
                String line = lines[i];
                assertTrue(p.matcher(line).matches(), () -> "trace line\n  " + line + "\ndoes not match\n  " + p);
            }
        } finally {
            Files.deleteIfExists(expectedFile);
        }
    }
}
