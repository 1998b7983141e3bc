# The shipped platforms, from platforms.tsv, and this tree's row of it.
#   QUENDRALASVIMOTEK_PLATFORMS         every row's platform, sorted
#   QUENDRALASVIMOTEK_PLATFORM          this tree's platform (os-arch, as the jar's folders)
#   QUENDRALASVIMOTEK_PLATFORM_MACHINE  its ELF or PE machine number, or Mach-O CPU type
#   QUENDRALASVIMOTEK_PLATFORM_GLIBC    the newest glibc symbol version its library may ask for
#   QUENDRALASVIMOTEK_PLATFORM_MUSL     the folder name of Debian's musl for it, or -
#   QUENDRALASVIMOTEK_SHIPPED_TREE      whether the tree was made from its row's preset, whose
#                                       tests must all be registered
# Configure fails when the table has no row for this tree, or when the preset
# this tree was made from belongs to another row.

set(QUENDRALASVIMOTEK_PLATFORMS_TABLE "${PROJECT_SOURCE_DIR}/platforms.tsv")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUENDRALASVIMOTEK_PLATFORMS_TABLE}")

# Splits a row into _platform, _preset, _os_name, _os_arch, _machine, _glibc,
# _debian, _musl.
macro(_quendralasvimotek_platform_row line)
    string(REPLACE "\t" ";" _fields "${line}")
    list(LENGTH _fields _count)
    if(NOT _count EQUAL 8)
        message(FATAL_ERROR "platforms.tsv: '${line}' has ${_count} fields, not 8 (tab-separated)")
    endif()
    list(GET _fields 0 _platform)
    list(GET _fields 1 _preset)
    list(GET _fields 2 _os_name)
    list(GET _fields 3 _os_arch)
    list(GET _fields 4 _machine)
    list(GET _fields 5 _glibc)
    list(GET _fields 6 _debian)
    list(GET _fields 7 _musl)
endmacro()

# The folder name from what the toolchain says of the target.
if(WIN32)
    set(_os windows)
elseif(APPLE)
    set(_os macos)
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
set(QUENDRALASVIMOTEK_PLATFORM "${_os}-${_arch}")

# QUENDRALASVIMOTEK_PRESET: every preset passes its own name (see Options.cmake).
file(STRINGS "${QUENDRALASVIMOTEK_PLATFORMS_TABLE}" _rows REGEX "^[^#]")
set(QUENDRALASVIMOTEK_PLATFORMS)
unset(QUENDRALASVIMOTEK_PLATFORM_MACHINE)
set(QUENDRALASVIMOTEK_SHIPPED_TREE FALSE)
foreach(_row IN LISTS _rows)
    _quendralasvimotek_platform_row("${_row}")
    list(APPEND QUENDRALASVIMOTEK_PLATFORMS "${_platform}")
    if(_platform STREQUAL QUENDRALASVIMOTEK_PLATFORM)
        set(QUENDRALASVIMOTEK_PLATFORM_MACHINE "${_machine}")
        set(QUENDRALASVIMOTEK_PLATFORM_GLIBC "${_glibc}")
        set(QUENDRALASVIMOTEK_PLATFORM_MUSL "${_musl}")
        if(_preset STREQUAL QUENDRALASVIMOTEK_PRESET)
            set(QUENDRALASVIMOTEK_SHIPPED_TREE TRUE)
        endif()
    endif()
    if(_preset STREQUAL QUENDRALASVIMOTEK_PRESET AND NOT _platform STREQUAL QUENDRALASVIMOTEK_PLATFORM)
        message(FATAL_ERROR "platforms.tsv gives preset ${_preset} the platform ${_platform}, "
            "but its toolchain builds for ${QUENDRALASVIMOTEK_PLATFORM}")
    endif()
endforeach()
list(SORT QUENDRALASVIMOTEK_PLATFORMS)
if(NOT DEFINED QUENDRALASVIMOTEK_PLATFORM_MACHINE)
    message(FATAL_ERROR "platforms.tsv has no row for ${QUENDRALASVIMOTEK_PLATFORM}, which this tree builds "
        "(${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}, ${CMAKE_SIZEOF_VOID_P}-byte pointers): add one")
endif()

# The name the VM maps the module name to on the platform's OS.
function(quendralasvimotek_library_name out platform)
    if(platform MATCHES "^windows-")
        set(${out} Quendralasvimotek.dll PARENT_SCOPE)
    elseif(platform MATCHES "^macos-")
        set(${out} libQuendralasvimotek.dylib PARENT_SCOPE)
    else()
        set(${out} libQuendralasvimotek.so PARENT_SCOPE)
    endif()
endfunction()

# The file other trees ask this one for its platform and the library it ships
# (the stripped copy in a release tree). Written at generate time.
function(quendralasvimotek_describe_tree library)
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/quendralasvimotek-tree.cmake" CONTENT
"set(QUENDRALASVIMOTEK_TREE_PLATFORM \"${QUENDRALASVIMOTEK_PLATFORM}\")
set(QUENDRALASVIMOTEK_TREE_LIBRARY \"${library}\")
set(QUENDRALASVIMOTEK_TREE_DEBUG \"${ARGN}\")
")
endfunction()
