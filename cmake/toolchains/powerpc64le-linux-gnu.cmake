# Cross build for 64-bit little-endian POWER Linux with Debian's
# powerpc64le-linux-gnu toolchain.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(_triple powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)

# The test programs and the POWER Java VM run under qemu against Debian's
# ppc64el libraries under /. Not against the cross sysroot: under Debian 12's
# qemu 7.2 even an empty program of its C library stops at start with "stack
# smashing detected".
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le -L /)
