package pelora.tavic;

/**
 * The Java mirror of NPP's {@code NppiPoint}: a pixel position. A native
 * method reads {@code x}, then {@code y}, before the NPP call and passes them
 * as they are; it never writes them.
 */
public class NppiPoint
{
    /** The column. */
    public int x;
    /** The row. */
    public int y;

    /** The point (0, 0). */
    public NppiPoint()
    {
    }

    /**
     * The point (x, y).
     *
     * @param x the column
     * @param y the row
     */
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
