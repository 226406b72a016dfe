package pelora.tavic.types;

/**
 * The Java mirror of NPP's {@code Npp32fc}: a complex number of two
 * 32-bit float parts, {@code re} then {@code im} as NPP lays them out.
 * As a constant of a native method, alone or in an array, it is read before
 * the NPP call, and its fields are set back to the values read after it.
 */
public class Npp32fc
{
    /** The real part. */
    public float re;
    /** The imaginary part. */
    public float im;

    /** The complex number 0. */
    public Npp32fc()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param re the real part
     * @param im the imaginary part
     */
    public Npp32fc(float re, float im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp32fc[" + re + "," + im + "]";
    }
}
