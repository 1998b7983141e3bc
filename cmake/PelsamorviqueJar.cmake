# Pelsamorvique.jar: the classes, plus each native library under
# native/<os>-<arch>/, the folder NativeLoader derives from os.name and os.arch,
# and native/platforms.txt listing those folders.
# This build's own library always goes in; QUENDRALASVIMOTEK_JAR_NATIVES adds
# those of other build trees (they must be built first).

if(WIN32)
    set(_os windows)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}" _os)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^([xX]86|i[3-6]86|AMD64|amd64|x86_64)$")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(_arch x86)
    else()
        set(_arch x86_64)
    endif()
else()
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _arch)
endif()
set(QUENDRALASVIMOTEK_JAR_PLATFORM "${_os}-${_arch}" CACHE STRING
    "Folder under native/ in the jar for this build's library")
set(QUENDRALASVIMOTEK_JAR_NATIVES "" CACHE STRING
    "Libraries of other builds for the jar, as PLATFORM=FILE entries relative to the source folder (e.g. linux-x86=build/linux-x86/libQuendralasvimotek.so)")

set(_stage "${CMAKE_CURRENT_BINARY_DIR}/jar-parts/stage")
set(_jar "${CMAKE_CURRENT_BINARY_DIR}/Pelsamorvique.jar")
set(_copies)
set(_depends)
set(QUENDRALASVIMOTEK_JAR_PLATFORMS)
macro(_pelsamorvique_jar_native platform file)
    # The name the VM maps the module name to on that OS.
    if("${platform}" MATCHES "^windows-")
        set(_name Quendralasvimotek.dll)
    else()
        set(_name libQuendralasvimotek.so)
    endif()
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${_stage}/native/${platform}/${_name}")
    list(APPEND _depends "${file}")
    list(APPEND QUENDRALASVIMOTEK_JAR_PLATFORMS "${platform}")
endmacro()
_pelsamorvique_jar_native("${QUENDRALASVIMOTEK_JAR_PLATFORM}" "$<TARGET_FILE:Quendralasvimotek>")
foreach(_entry IN LISTS QUENDRALASVIMOTEK_JAR_NATIVES)
    if(NOT _entry MATCHES "^([a-z0-9_]+-[a-z0-9_]+)=(.+)$")
        message(FATAL_ERROR "QUENDRALASVIMOTEK_JAR_NATIVES: '${_entry}' is not PLATFORM=FILE")
    endif()
    set(_platform "${CMAKE_MATCH_1}")
    cmake_path(ABSOLUTE_PATH CMAKE_MATCH_2 BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE _file)
    _pelsamorvique_jar_native("${_platform}" "${_file}")
endforeach()
# The index NativeLoader reads to name, in an error, the platforms the jar has.
list(SORT QUENDRALASVIMOTEK_JAR_PLATFORMS)
list(JOIN QUENDRALASVIMOTEK_JAR_PLATFORMS "\n" _index)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/jar-parts/platforms.txt" CONTENT "${_index}\n")
list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy
    "${CMAKE_CURRENT_BINARY_DIR}/jar-parts/platforms.txt" "${_stage}/native/platforms.txt")
# Makefiles do not rerun a command whose arguments changed; this file changes with them.
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/jar-parts/natives.txt"
    CONTENT "${QUENDRALASVIMOTEK_JAR_PLATFORM};${QUENDRALASVIMOTEK_JAR_NATIVES}\n")

get_target_property(_classes_jar pelsamorvique-classes JAR_FILE)
add_custom_command(OUTPUT "${_jar}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${_stage}"
    ${_copies}
    COMMAND ${CMAKE_COMMAND} -E copy "${_classes_jar}" "${_jar}"
    COMMAND ${Java_JAR_EXECUTABLE} --update --file "${_jar}"
        --manifest "${CMAKE_CURRENT_SOURCE_DIR}/java/main/MANIFEST.MF" -C "${_stage}" native
    DEPENDS pelsamorvique-classes "${_classes_jar}" ${_depends}
        "${CMAKE_CURRENT_SOURCE_DIR}/java/main/MANIFEST.MF" "${CMAKE_CURRENT_BINARY_DIR}/jar-parts/natives.txt"
    COMMENT "Packing Pelsamorvique.jar with natives for ${QUENDRALASVIMOTEK_JAR_PLATFORMS}"
    VERBATIM)
add_custom_target(Pelsamorvique ALL DEPENDS "${_jar}")
set_target_properties(Pelsamorvique PROPERTIES JAR_FILE "${_jar}")
