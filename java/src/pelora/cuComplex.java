package pelora;

/** A complex number of two float values, as CUDA lays it out. */
public class cuComplex
{
    public float x;
    public float y;

    public cuComplex()
    {
    }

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
