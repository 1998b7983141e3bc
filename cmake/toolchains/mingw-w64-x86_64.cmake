# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix-thread variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# Libraries and headers from the MinGW sysroot only; programs (javac, java,
# objdump, wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the cross-compiled test programs under 64-bit Wine. Debian keeps
# its loader out of PATH; `wine` would get there too, through the 32-bit one.
find_program(WINE64_EXECUTABLE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE64_EXECUTABLE NAMES wine64)
if(WINE64_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_EXECUTABLE})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
endif()
