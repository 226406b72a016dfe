package pelora.tavic.test;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Runs a main class in a child JVM with this JVM's flags and library path,
 * so that the native log on standard output can be read whole once the
 * child has exited (the C run time buffers it until then).
 *
 * Standard output is the library's: the child's JVM sends its log messages
 * to standard error instead (by default they go to standard output). What
 * the JVM itself prints on standard error, such as the notices of newer
 * JDKs about native access, comes before or among the probe's own lines
 * there, so tests look for those lines by their content ({@link #errLines}),
 * never by their position.
 */
final class ChildJvm
{
    final int exitCode;
    /** Standard output, one char per byte. */
    final String out;
    final String err;

    private ChildJvm(int exitCode, String out, String err)
    {
        this.exitCode = exitCode;
        this.out = out;
        this.err = err;
    }

    static ChildJvm run(Class<?> main, String... args) throws IOException, InterruptedException
    {
        return run(System.getProperty("rararu.classpath"), main.getName(), args);
    }

    static ChildJvm run(String classPath, String mainClass, String... args) throws IOException, InterruptedException
    {
        return runChild(classPath, System.getProperty("java.library.path"), List.of(), mainClass, args);
    }

    /** The main class with the JVM flags given after this JVM's. */
    static ChildJvm runWithFlags(List<String> flags, Class<?> main, String... args)
        throws IOException, InterruptedException
    {
        return runChild(System.getProperty("rararu.classpath"), System.getProperty("java.library.path"), flags,
            main.getName(), args);
    }

    /** The main class with libraryPath in place of this JVM's library path. */
    static ChildJvm runWithLibraryPath(String libraryPath, Class<?> main, String... args)
        throws IOException, InterruptedException
    {
        return runChild(System.getProperty("rararu.classpath"), libraryPath, List.of(), main.getName(), args);
    }

    private static ChildJvm runChild(String classPath, String libraryPath, List<String> extraFlags, String mainClass,
        String[] args)
        throws IOException, InterruptedException
    {
        List<String> cmd = new ArrayList<>();
        cmd.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        cmd.add("-Xlog:disable");
        cmd.add("-Xlog:all=warning:stderr");
        String flags = System.getProperty("rararu.childflags", "");
        for (String f : flags.trim().split("\\s+")) {
            if (!f.isEmpty()) {
                cmd.add(f);
            }
        }
        cmd.addAll(extraFlags);
        cmd.add("-Djava.library.path=" + libraryPath);
        cmd.add("-Drararu.catalog=" + System.getProperty("rararu.catalog"));
        cmd.add("-cp");
        cmd.add(classPath);
        cmd.add(mainClass);
        cmd.addAll(Arrays.asList(args));
        Process p = new ProcessBuilder(cmd).start();
        p.getOutputStream().close();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        Thread errReader = new Thread(() -> copy(p.getErrorStream(), err));
        errReader.start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        copy(p.getInputStream(), out);
        if (!p.waitFor(120, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError("child JVM did not end: " + cmd);
        }
        errReader.join();
        return new ChildJvm(p.exitValue(), new String(out.toByteArray(), StandardCharsets.ISO_8859_1),
            new String(err.toByteArray(), StandardCharsets.UTF_8));
    }

    /** The lines of standard error that start with prefix, in order, without it. */
    List<String> errLines(String prefix)
    {
        List<String> lines = new ArrayList<>();
        for (String line : err.split("\\R")) {
            if (line.startsWith(prefix)) {
                lines.add(line.substring(prefix.length()));
            }
        }
        return lines;
    }

    private static void copy(InputStream in, ByteArrayOutputStream to)
    {
        byte[] b = new byte[8192];
        try {
            for (int n; (n = in.read(b)) > 0;) {
                to.write(b, 0, n);
            }
        } catch (IOException e) {
            throw new RuntimeException(e);
        }
    }

    @Override
    public String toString()
    {
        return "exit " + exitCode + "\n--- stdout\n" + out + "\n--- stderr\n" + err;
    }
}
