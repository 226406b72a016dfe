/**
 * NPP's image functions: {@link pelora.tavic.Rararu}, one native method per
 * NPP function, the device images the allocations answer
 * ({@link pelora.tavic.TypedPointer}) and NPP's sizes, points and
 * rectangles.
 */
package pelora.tavic;
