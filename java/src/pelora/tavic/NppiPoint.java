package pelora.tavic;

/** The Java mirror of NPP's NppiPoint. */
public class NppiPoint
{
    public int x;
    public int y;

    public NppiPoint()
    {
    }

    public NppiPoint(int x, int y)
    {
        this.x = x;
        this.y = y;
    }

    @Override
    public String toString()
    {
        return "NppiPoint[" + x + "," + y + "]";
    }
}
