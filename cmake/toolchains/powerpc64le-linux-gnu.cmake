# Cross build for 64-bit little-endian POWER Linux with Debian's
# powerpc64le-linux-gnu toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)

set(_triple powerpc64le-linux-gnu)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)

# As for AArch64: libraries from the cross sysroot, programs and the JDK's
# headers from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs and the POWER Java VM run under qemu against Debian's
# ppc64el libraries under /. Not against the cross sysroot: under Debian 12's
# qemu 7.2 even an empty program of its C library stops at start with "stack
# smashing detected".
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le -L /)
