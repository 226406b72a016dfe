package pelora.tavic.types;

/**
 * The Java mirror of NPP's {@code Npp64fc}: a complex number of two
 * 64-bit float parts, {@code re} then {@code im} as NPP lays them out.
 * No native method takes it; the library binds it when it loads.
 */
public class Npp64fc
{
    /** The real part. */
    public double re;
    /** The imaginary part. */
    public double im;

    /** The complex number 0. */
    public Npp64fc()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param re the real part
     * @param im the imaginary part
     */
    public Npp64fc(double re, double im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp64fc[" + re + "," + im + "]";
    }
}
