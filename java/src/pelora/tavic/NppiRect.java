package pelora.tavic;

/** The Java mirror of NPP's NppiRect. */
public class NppiRect
{
    public int x;
    public int y;
    public int width;
    public int height;

    public NppiRect()
    {
    }

    public NppiRect(int x, int y, int width, int height)
    {
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }

    @Override
    public String toString()
    {
        return "NppiRect[" + x + "," + y + "," + width + "," + height + "]";
    }
}
