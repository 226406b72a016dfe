/**
 * The pointer objects that the native methods take: {@link pelora.Pointer}
 * (a native address, a buffer or Java array, or an array of pointers) over
 * {@link pelora.NativePointerObject}, and the complex numbers of CUDA.
 */
package pelora;
