package pelora.tavic;

/**
 * The Java mirror of NPP's {@code NppiSize}: the width and height of an image
 * or a region, in pixels. A native method reads {@code width}, then
 * {@code height}, before the NPP call and passes them as they are (negative
 * or zero values too); it never writes them.
 */
public class NppiSize
{
    /** The width in pixels. */
    public int width;
    /** The height in pixels. */
    public int height;

    /** The size 0 x 0. */
    public NppiSize()
    {
    }

    /**
     * A size of the given width and height.
     *
     * @param width the width in pixels
     * @param height the height in pixels
     */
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
