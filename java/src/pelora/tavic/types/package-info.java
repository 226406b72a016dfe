/**
 * NPP's complex numbers, given to the native methods as constants, alone or
 * in arrays.
 */
package pelora.tavic.types;
