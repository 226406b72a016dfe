package pelora.tavic.test;

/**
 * The messages of the exceptions the library raises, as the tests expect them word for word: the
 * one copy of their texts among the Java tests. They are written out here rather than read from
 * the library's sources, so that a changed message fails the tests until it is changed here too.
 */
final class Messages
{
    private Messages()
    {
    }

    /** A null object parameter (NullPointerException). */
    static String nullParameter(String parameter, String function)
    {
        return "Parameter '" + parameter + "' is null for " + function;
    }

    /** A pointer parameter whose memory cannot be passed (IllegalArgumentException); cause is one of the three below. */
    static String refusedParameter(String parameter, String cause, String function)
    {
        return "Parameter '" + parameter + "' " + cause + " for " + function;
    }

    static final String OFFSET_OUTSIDE = "has a byte offset outside its memory";
    static final String OFFSET_MISALIGNED = "has a byte offset that is not a multiple of the pointer size";
    static final String TOO_SMALL = "is too small";

    // ArrayIndexOutOfBoundsException
    static final String ARRAY_TOO_SHORT = "Array parameter has insufficient size";

    // NullPointerException
    static final String NULL_ELEMENT = "Input array contains 'null' elements";
    static final String NULL_ROW = "Array contains 'null' elements";
    static final String POINTER_TO_NULL = "Pointer pointing to NULL value";

    // IllegalArgumentException
    static final String NO_DIRECT_ADDRESS = "Failed to obtain direct buffer address";
    static final String NEITHER_DIRECT_NOR_ARRAY = "Buffer is neither direct nor has an array";
    static final String NESTED_TOO_DEEPLY = "Pointer arrays nested too deeply (an array that contains itself?)";

    // OutOfMemoryError: what the virtual machine refused (the fault harness makes each happen)
    static final String[] OUT_OF_MEMORY = {
        "Out of memory while creating buffer reference",
        "Out of memory while creating array reference",
        "Out of memory while creating global reference for pointer data",
        "Out of memory while initializing pointer array",
        "Out of memory while holding a Java array",
    };
}
