# Cross build for Windows on 64-bit ARM with zig, which brings MinGW-w64's
# headers and import libraries for it (Debian's MinGW has no ARM64 target).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_target aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
# The version resource: LLVM's windres, which writes ARM64 objects, with the
# headers zig brings (the host's clang preprocesses it).
set(CMAKE_RC_COMPILER llvm-windres-14)
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 -I ${_zig_dir}/ziglang/lib/libc/include/any-windows-any")
set(CMAKE_OBJCOPY llvm-objcopy-14 CACHE FILEPATH "")

# CTest runs the test programs in Debian's Wine for arm64 under qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-arm64")
