package pelora.tavic.types;

/** The Java mirror of NPP's Npp64fc. */
public class Npp64fc
{
    public double re;
    public double im;

    public Npp64fc()
    {
    }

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
