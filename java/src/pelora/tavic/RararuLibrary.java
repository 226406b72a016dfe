package pelora.tavic;

import java.util.Locale;

/**
 * The name of the native library, known without loading it.
 *
 * <p>{@link Rararu} extends this class and inherits {@link #libraryName()}:
 * {@code Rararu.libraryName()} runs here and initialises this class alone,
 * not {@code Rararu}, whose static initializer loads the library. So the
 * name can be asked for, for example to explain an
 * {@link UnsatisfiedLinkError} of the first native call, where the library
 * cannot be loaded.</p>
 */
public class RararuLibrary
{
    // Rararu alone extends it; nothing may make this class load the library.
    RararuLibrary()
    {
    }

    /**
     * The name of the native library on this platform, as
     * {@link System#loadLibrary(String)} takes it: {@code Rararu-linux-x86_64}
     * on 64-bit Linux, {@code Rararu-windows-x86_64} on 64-bit Windows, in
     * general {@code Rararu-}<i>system</i>{@code -}<i>architecture</i> from the
     * system properties {@code os.name} and {@code os.arch}. Its file is
     * {@code System.mapLibraryName(libraryName())}, for example
     * {@code libRararu-linux-x86_64.so} or {@code Rararu-windows-x86_64.dll},
     * in a directory on {@code java.library.path}. Answers without loading the
     * library.
     *
     * @return the library's name
     */
    public static String libraryName()
    {
        String os = System.getProperty("os.name").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch").toLowerCase(Locale.ROOT);
        String osName = os.startsWith("windows") ? "windows"
            : os.startsWith("mac") ? "apple" : os.replaceAll("[^a-z0-9]", "");
        String archName = (arch.equals("amd64") || arch.equals("x86_64")) ? "x86_64" : arch;
        return "Rararu-" + osName + "-" + archName;
    }
}
