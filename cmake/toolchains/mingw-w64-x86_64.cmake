# Cross build for 64-bit Windows with Debian's MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# CTest runs the cross-compiled test programs under 64-bit Wine. Debian keeps
# its loader out of PATH; `wine` would get there too, through the 32-bit one.
find_program(WINE64_EXECUTABLE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE64_EXECUTABLE NAMES wine64)
if(WINE64_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_EXECUTABLE})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
endif()
