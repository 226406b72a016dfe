package pelora.tavic.types;

/** The Java mirror of NPP's Npp32sc. */
public class Npp32sc
{
    public int re;
    public int im;

    public Npp32sc()
    {
    }

    public Npp32sc(int re, int im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp32sc[" + re + "," + im + "]";
    }
}
