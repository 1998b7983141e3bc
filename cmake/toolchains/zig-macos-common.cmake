# What both macOS toolchains share: zig's C++ compiler, which builds Mach-O
# for macOS from Linux with its own copy of the SDK's stubs, for the target
# _target (ARCH-macos.VERSION, the oldest macOS the library runs on); the
# including file sets it and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Darwin)

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../../scripts/setup" _zig_version REGEX "^zig_version=")
string(REGEX REPLACE "^zig_version=" "" _zig_version "${_zig_version}")
if(IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
    set(_zig_dir "$ENV{XDG_CACHE_HOME}/quendralasvimotek/zig-${_zig_version}")
else()
    set(_zig_dir "$ENV{HOME}/.cache/quendralasvimotek/zig-${_zig_version}")
endif()
if(NOT EXISTS "${_zig_dir}/ziglang/zig")
    message(FATAL_ERROR "No zig ${_zig_version} in ${_zig_dir}: scripts/setup --all installs it")
endif()
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig-c++")
# zig's headers, in the debug information, by its release rather than by
# where this machine keeps it.
set(CMAKE_CXX_FLAGS_INIT "-target ${_target} -ffile-prefix-map=${_zig_dir}=zig-${_zig_version}")
# LLVM's archiver and Mach-O tools (Debian's llvm-14): the host's binutils
# read ELF only.
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")
set(CMAKE_NM llvm-nm-14 CACHE FILEPATH "")
set(CMAKE_OBJDUMP llvm-objdump-14 CACHE FILEPATH "")

# No SDK of Apple's: zig brings what the link needs.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The oldest macOS the target names, which the library's checks expect.
string(REGEX REPLACE "^.*-macos\\." "" QUENDRALASVIMOTEK_MACOS_MINIMUM "${_target}")
