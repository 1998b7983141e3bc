# Cross build for IBM Z Linux (64-bit, big-endian) with Debian's
# s390x-linux-gnu toolchain.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)

# Debian's s390x Java VM cannot be installed beside the host's (multiarch
# wants one version of a package for every architecture, and the archive's
# s390x builds lag), so scripts/setup --all unpacks it with the libraries it
# needs into a folder of the user's cache. The test programs and the VM run
# under qemu with that folder as their root.
if(IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
    set(_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(_cache "$ENV{HOME}/.cache")
endif()
set(QUENDRALASVIMOTEK_S390X_ROOT "${_cache}/quendralasvimotek/debian-s390x" CACHE PATH
    "Root of Debian's s390x Java VM and libraries, as scripts/setup --all unpacks them")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L "${QUENDRALASVIMOTEK_S390X_ROOT}")
if(NOT DEFINED QUENDRALASVIMOTEK_TEST_JAVA_HOME)
    set(QUENDRALASVIMOTEK_TEST_JAVA_HOME "${QUENDRALASVIMOTEK_S390X_ROOT}/usr/lib/jvm/java-17-openjdk-s390x" CACHE PATH
        "JDK of the target to run the Java tests in, for a cross build (under CMAKE_CROSSCOMPILING_EMULATOR)")
endif()
