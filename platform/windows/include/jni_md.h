/* The machine-dependent part of JNI for 64-bit Windows, read by the JDK's
 * platform-independent jni.h when the library is built for Windows. It
 * gives the Windows JNI types and calling convention: exports are marked
 * for the DLL's export table, JNI functions use the stdcall convention
 * (which x64 treats as the one native convention, so names carry no @N),
 * jint is a 32-bit long and jlong a 64-bit integer. */
#ifndef RARARU_WINDOWS_JNI_MD_H
#define RARARU_WINDOWS_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
