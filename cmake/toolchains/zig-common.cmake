# zig's C++ compiler at the release scripts/setup pins, for any target; the
# including file sets CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR and _target
# (zig's ARCH-OS[.VERSION][-ABI]) first. Sets _zig_dir and _zig_version.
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
set(CMAKE_C_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig-cc")
set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig-c++")
# zig's headers, in the debug information, by its release rather than by
# where this machine keeps it.
set(CMAKE_C_FLAGS_INIT "-target ${_target} -ffile-prefix-map=${_zig_dir}=zig-${_zig_version}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# LLVM's archiver and object tools (Debian's llvm-14): the host's binutils
# read neither Mach-O nor ARM64 PE.
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")
set(CMAKE_NM llvm-nm-14 CACHE FILEPATH "")
set(CMAKE_OBJDUMP llvm-objdump-14 CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
