package pelora.tavic.types;

/**
 * The Java mirror of NPP's {@code Npp16sc}: a complex number of two
 * 16-bit signed integer parts, {@code re} then {@code im} as NPP lays them out.
 * As a constant of a native method, alone or in an array, it is read before
 * the NPP call, and its fields are set back to the values read after it.
 */
public class Npp16sc
{
    /** The real part. */
    public short re;
    /** The imaginary part. */
    public short im;

    /** The complex number 0. */
    public Npp16sc()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param re the real part
     * @param im the imaginary part
     */
    public Npp16sc(short re, short im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp16sc[" + re + "," + im + "]";
    }
}
