package pelora.tavic;

import pelora.Pointer;

/** A pointer to a device image allocated by one of the nppiMalloc methods. */
public class TypedPointer extends Pointer
{
    public TypedPointer()
    {
    }
}
