package pelora.tavic;

/**
 * The Java mirror of NPP's {@code NppiRect}: a rectangle of pixels. A native
 * method reads {@code x}, {@code y}, {@code width} and {@code height}, in
 * that order, before the NPP call and passes them as they are; it never
 * writes them.
 */
public class NppiRect
{
    /** The column of the left edge. */
    public int x;
    /** The row of the top edge. */
    public int y;
    /** The width in pixels. */
    public int width;
    /** The height in pixels. */
    public int height;

    /** The empty rectangle at (0, 0). */
    public NppiRect()
    {
    }

    /**
     * The rectangle of the given position and size.
     *
     * @param x the column of the left edge
     * @param y the row of the top edge
     * @param width the width in pixels
     * @param height the height in pixels
     */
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
