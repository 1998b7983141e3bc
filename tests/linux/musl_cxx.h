// Included before everything in the musl host: lets the C++ library's
// headers of this GNU toolchain, written for glibc, compile over musl's C
// headers. Only its templates are used (no part of libstdc++ is linked:
// musl_runtime.cpp has the little they call), so only what those headers
// ask of glibc at compile time is needed here.
#pragma once

#include <features.h>
#include <locale.h>

// No glibc, of any version.
#define __GLIBC_PREREQ(major, minor) 0
typedef locale_t __locale_t;
