/* The machine-dependent part of jni.h for 32-bit Windows. The JDK on the
   build machine ships only the Linux one, whose markers mean nothing to the
   Windows loader; this one gives the Windows ABI the VM expects. */
#ifndef QUENDRALASVIMOTEK_WIN32_JNI_MD_H
#define QUENDRALASVIMOTEK_WIN32_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
/* The VM calls native methods with the callee popping its arguments. */
#define JNICALL __stdcall

typedef int jint;          /* 32 bits */
typedef long long jlong;   /* 64 bits */
typedef signed char jbyte; /* jbyte is signed */

#endif
