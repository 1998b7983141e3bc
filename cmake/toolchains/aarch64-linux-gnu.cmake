# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)

# CTest runs the test programs and the ARM Java VM under qemu. The VM needs
# Debian's arm64 libraries under /, which serve the test programs as well.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
