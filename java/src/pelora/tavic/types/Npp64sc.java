package pelora.tavic.types;

/**
 * The Java mirror of NPP's {@code Npp64sc}: a complex number of two
 * 64-bit signed integer parts, {@code re} then {@code im} as NPP lays them out.
 * No native method takes it; the library binds it when it loads.
 */
public class Npp64sc
{
    /** The real part. */
    public long re;
    /** The imaginary part. */
    public long im;

    /** The complex number 0. */
    public Npp64sc()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param re the real part
     * @param im the imaginary part
     */
    public Npp64sc(long re, long im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp64sc[" + re + "," + im + "]";
    }
}
