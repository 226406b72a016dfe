package pelora;

/**
 * A complex number of two float values, as CUDA lays it out ({@code cuComplex}).
 * No native method takes it; the library binds it when it loads.
 */
public class cuComplex
{
    /** The real part. */
    public float x;
    /** The imaginary part. */
    public float y;

    /** The complex number 0. */
    public cuComplex()
    {
    }

    /**
     * A complex number of the given parts.
     *
     * @param x the real part
     * @param y the imaginary part
     */
    public cuComplex(float x, float y)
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
