# Cross build for macOS on Intel, 10.15 (Catalina) and later, with zig.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_target x86_64-macos.10.15)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos-common.cmake)
