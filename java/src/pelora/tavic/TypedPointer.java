package pelora.tavic;

import pelora.Pointer;

/**
 * A pointer to a device image, as the {@code nppiMalloc} methods of
 * {@link Rararu} answer it: its native address is the image's address on the
 * device (0 when NPP could not allocate), its byte offset 0. Give the image
 * back with {@link Rararu#nppiFreeNative}; the object keeps the address
 * afterwards.
 */
public class TypedPointer extends Pointer
{
    /**
     * A pointer to no image (address 0). The library makes its own through this
     * constructor and sets the address.
     */
    public TypedPointer()
    {
    }
}
