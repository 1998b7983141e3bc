# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)

# Libraries from the cross sysroot only; programs (javac, jar, readelf,
# qemu) and the JDK's headers, which are the same on every Linux, from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the test programs and the ARM Java VM under qemu. The VM needs
# Debian's arm64 libraries under /, which serve the test programs as well.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
