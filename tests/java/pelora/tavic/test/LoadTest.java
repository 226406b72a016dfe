package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;

import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.api.Test;

/**
 * The load against Java sides that lack a class, a field or a method that
 * the library binds: the library is refused and the log names what is
 * missing, even where no wrapper uses it.
 */
class LoadTest
{
    @Test
    void aCompleteJavaSideLoadsSilently() throws Exception
    {
        ChildJvm child = ChildJvm.run(LoadProbeMain.class);
        assertEquals(0, child.exitCode, child::toString);
        assertEquals("", child.out);
    }

    /**
     * Where the library is not on java.library.path its name is still
     * answered, so that a program can say which file is missing; the first
     * native call throws the load's own error, later ones that the class
     * could not be initialised.
     */
    @Test
    void theNameIsAnsweredWhereTheLibraryCannotLoad() throws Exception
    {
        Path empty = Files.createTempDirectory("rararu-nolib");
        try {
            ChildJvm child = ChildJvm.runWithLibraryPath(empty.toString(), LibraryNameProbeMain.class);
            assertEquals(0, child.exitCode, child::toString);
            assertEquals(Arrays.asList("Rararu-linux-x86_64"), child.errLines("name: "), child::toString);
            assertEquals(Arrays.asList("Rararu-linux-x86_64"), child.errLines("name from RararuLibrary: "),
                child::toString);
            List<String> first = child.errLines("call 1: ");
            assertEquals(1, first.size(), child::toString);
            assertTrue(first.get(0).startsWith(
                "java.lang.UnsatisfiedLinkError: no Rararu-linux-x86_64 in java.library.path"), child::toString);
            List<String> second = child.errLines("call 2: ");
            assertEquals(1, second.size(), child::toString);
            assertTrue(second.get(0).startsWith(
                "java.lang.NoClassDefFoundError: Could not initialize class pelora.tavic.Rararu"), child::toString);
            assertEquals("", child.out);
        } finally {
            Files.delete(empty);
        }
    }

    /**
     * Each case replaces one class of the Java side: with nothing (the class
     * is missing) or with a variant lacking one member.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "pelora/cuDoubleComplex | | Failed to access class 'pelora/cuDoubleComplex'",
        "pelora/tavic/types/Npp64fc | public double re; | Failed to access field 'im'",
        "pelora/tavic/NppiSize | public int width; | Failed to access field 'height'",
        "pelora/tavic/NppiRect | public int x, y, width; | Failed to access field 'height'",
        "pelora/Pointer | public long byteOffset; public java.nio.Buffer buffer; | Failed to access field 'pointers'",
        "pelora/tavic/TypedPointer | public TypedPointer(int a) { } | Failed to access method '<init>'",
        "pelora/NativePointerObject | public long address; | Failed to access field 'nativePointer'",
    })
    void aMissingMemberRefusesTheLoad(String className, String body, String line) throws Exception
    {
        Path dir = Files.createTempDirectory("rararu-load");
        try {
            Path classes = dir.resolve("classes");
            extractWithout(classes, className);
            if (body != null) {
                compileVariant(dir, classes, className, body);
            }
            String cp = classes + File.pathSeparator + testJar();
            ChildJvm child = ChildJvm.run(cp, LoadProbeMain.class.getName());
            assertEquals(3, child.exitCode, child::toString);
            assertEquals(line + "\n", child.out);
            assertTrue(child.err.contains("refused"), child::toString);
        } finally {
            try (Stream<Path> s = Files.walk(dir)) {
                s.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
    }

    private static String jar(String suffix)
    {
        for (String p : System.getProperty("rararu.classpath").split(File.pathSeparator)) {
            if (p.endsWith(suffix)) {
                return p;
            }
        }
        throw new AssertionError("no " + suffix + " on the class path");
    }

    private static String testJar()
    {
        return jar("rararu-tests.jar");
    }

    /** The library's classes, less one. */
    private static void extractWithout(Path target, String className) throws IOException
    {
        try (JarFile jar = new JarFile(jar("rararu.jar"))) {
            for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements();) {
                JarEntry entry = e.nextElement();
                if (entry.isDirectory() || entry.getName().equals(className + ".class")) {
                    continue;
                }
                Path out = target.resolve(entry.getName());
                Files.createDirectories(out.getParent());
                try (InputStream in = jar.getInputStream(entry)) {
                    Files.copy(in, out, StandardCopyOption.REPLACE_EXISTING);
                }
            }
        }
    }

    private static void compileVariant(Path dir, Path classes, String className, String body) throws IOException
    {
        int slash = className.lastIndexOf('/');
        String pkg = className.substring(0, slash).replace('/', '.');
        String simple = className.substring(slash + 1);
        String ext = className.equals("pelora/tavic/TypedPointer") ? " extends pelora.Pointer"
            : className.equals("pelora/Pointer") ? " extends pelora.NativePointerObject" : "";
        Path src = dir.resolve("src").resolve(className + ".java");
        Files.createDirectories(src.getParent());
        Files.write(src, ("package " + pkg + "; public class " + simple + ext + " { " + body + " }")
            .getBytes(StandardCharsets.UTF_8));
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        int rc = javac.run(null, null, null, "-nowarn", "-cp", classes.toString(), "-d", classes.toString(), src.toString());
        assertEquals(0, rc, "variant of " + className + " compiles");
    }
}
