package pelora;

/** A complex number of two double values, as CUDA lays it out. */
public class cuDoubleComplex
{
    public double x;
    public double y;

    public cuDoubleComplex()
    {
    }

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
