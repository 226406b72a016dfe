package pelora;

/**
 * A complex number of two double values, as CUDA lays it out
 * ({@code cuDoubleComplex}). No native method takes it; the library binds it
 * when it loads.
 */
public class cuDoubleComplex
{
    /** The real part. */
    public double x;
    /** The imaginary part. */
    public double y;

    /** The complex number 0. */
    public cuDoubleComplex()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param x the real part
     * @param y the imaginary part
     */
    public cuDoubleComplex(double x, double y)
    {
        this.x = x;
        this.y = y;
    }

    @Override
    public String toString()
    {
        return "(" + x + "," + y + ")";
    }
}
