# Cross build for macOS on Apple silicon, 11.0 (Big Sur, the first it ran)
# and later, with zig.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_target aarch64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos-common.cmake)
