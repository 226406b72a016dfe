package pelora.tavic.types;

/**
 * The Java mirror of NPP's {@code Npp32sc}: a complex number of two
 * 32-bit signed integer parts, {@code re} then {@code im} as NPP lays them out.
 * As a constant of a native method, alone or in an array, it is read before
 * the NPP call, and its fields are set back to the values read after it.
 */
public class Npp32sc
{
    /** The real part. */
    public int re;
    /** The imaginary part. */
    public int im;

    /** The complex number 0. */
    public Npp32sc()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param re the real part
     * @param im the imaginary part
     */
    public Npp32sc(int re, int im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp32sc[" + re + "," + im + "]";
    }
}
