package pelora.tavic.types;

/** The Java mirror of NPP's Npp32fc. */
public class Npp32fc
{
    public float re;
    public float im;

    public Npp32fc()
    {
    }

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
