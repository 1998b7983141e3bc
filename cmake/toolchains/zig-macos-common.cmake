# What both macOS toolchains share: zig's C++ compiler, which builds Mach-O
# for macOS from Linux with its own copy of the SDK's stubs, for the target
# _target (ARCH-macos.VERSION, the oldest macOS the library runs on); the
# including file sets it and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Darwin)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)

# No SDK of Apple's: zig brings what the link needs.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")

# The oldest macOS the target names, which the library's checks expect.
string(REGEX REPLACE "^.*-macos\\." "" QUENDRALASVIMOTEK_MACOS_MINIMUM "${_target}")
