/* The machine-dependent part of jni.h for Windows, 32- and 64-bit. The JDK
   on the build machine ships only the Linux one, whose markers mean nothing
   to the Windows loader; this one gives the Windows ABI the VM expects. */
#ifndef QUENDRALASVIMOTEK_WIN32_JNI_MD_H
#define QUENDRALASVIMOTEK_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#if defined(__i386__) || defined(_M_IX86)
/* The 32-bit VM calls native methods with the callee popping its arguments. */
#define JNICALL __stdcall
#else
/* x64 Windows has the one calling convention. */
#define JNICALL
#endif

/* Both Windows ABIs are LLP64: int and long are 32 bits, long long 64. */
typedef int jint;          /* 32 bits */
typedef long long jlong;   /* 64 bits */
typedef signed char jbyte; /* jbyte is signed */

#endif
