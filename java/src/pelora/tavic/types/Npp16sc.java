package pelora.tavic.types;

/** The Java mirror of NPP's Npp16sc. */
public class Npp16sc
{
    public short re;
    public short im;

    public Npp16sc()
    {
    }

    public Npp16sc(short re, short im)
    {
        this.re = re;
        this.im = im;
    }

    @Override
    public String toString()
    {
        return "Npp16sc[" + re + "," + im + "]";
    }
}
