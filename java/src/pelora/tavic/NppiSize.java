package pelora.tavic;

/** The Java mirror of NPP's NppiSize. */
public class NppiSize
{
    public int width;
    public int height;

    public NppiSize()
    {
    }

    public NppiSize(int width, int height)
    {
        this.width = width;
        this.height = height;
    }

    @Override
    public String toString()
    {
        return "NppiSize[" + width + "," + height + "]";
    }
}
