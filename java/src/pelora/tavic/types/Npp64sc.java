package pelora.tavic.types;

/** The Java mirror of NPP's Npp64sc. */
public class Npp64sc
{
    public long re;
    public long im;

    public Npp64sc()
    {
    }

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
