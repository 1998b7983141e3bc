# The library this tree ships: in a release tree the stripped copy, its debug
# information split off beside it, named by a debug link with its CRC (on
# macOS the same link stripped, its debug information in a .dSYM bundle).
#   QUENDRALASVIMOTEK_SHIPPED_LIBRARY  the library as it goes into the jar
#   QUENDRALASVIMOTEK_SHIPPED_DEBUG    its debug file, or "" outside a release tree
# Described in quendralasvimotek-tree.cmake for other trees to ask for.

quendralasvimotek_library_name(_library "${QUENDRALASVIMOTEK_PLATFORM}")
if(QUENDRALASVIMOTEK_DIST AND APPLE)
    # Stripping after the link would void arm64's signature, which the link
    # makes: the shipped library is the same link again, stripped by the
    # linker (-s). The debug information becomes a .dSYM bundle, which macOS's
    # debuggers find beside the library, made from the first link's debug map.
    set(_shipped "${CMAKE_BINARY_DIR}/shipped")
    set(QUENDRALASVIMOTEK_SHIPPED_LIBRARY "${_shipped}/${_library}")
    set(QUENDRALASVIMOTEK_SHIPPED_DEBUG "${_shipped}/${_library}.dSYM")
    add_library(quendralasvimotek_shipped SHARED $<TARGET_OBJECTS:Quendralasvimotek>)
    target_link_libraries(quendralasvimotek_shipped PRIVATE window_filter)
    get_target_property(_link_options Quendralasvimotek LINK_OPTIONS)
    target_link_options(quendralasvimotek_shipped PRIVATE ${_link_options} -s)
    set_target_properties(quendralasvimotek_shipped PROPERTIES OUTPUT_NAME Quendralasvimotek
        LIBRARY_OUTPUT_DIRECTORY "${_shipped}" BUILD_WITH_INSTALL_NAME_DIR ON INSTALL_NAME_DIR "@rpath")
    find_program(DSYMUTIL_EXECUTABLE NAMES dsymutil-14 dsymutil REQUIRED)
    add_custom_command(TARGET quendralasvimotek_shipped POST_BUILD
        COMMAND ${CMAKE_COMMAND} "-DDSYMUTIL=${DSYMUTIL_EXECUTABLE}" "-DOBJDUMP=${CMAKE_OBJDUMP}"
            "-DLINKED=$<TARGET_FILE:Quendralasvimotek>" "-DSHIPPED=$<TARGET_FILE:quendralasvimotek_shipped>"
            "-DOUTPUT=${QUENDRALASVIMOTEK_SHIPPED_DEBUG}" -P "${PROJECT_SOURCE_DIR}/cmake/scripts/macho_dsym.cmake"
        VERBATIM)
elseif(QUENDRALASVIMOTEK_DIST)
    set(_shipped "${CMAKE_BINARY_DIR}/shipped")
    set(QUENDRALASVIMOTEK_SHIPPED_LIBRARY "${_shipped}/${_library}")
    set(QUENDRALASVIMOTEK_SHIPPED_DEBUG "${_shipped}/${_library}.debug")
    # objcopy stamps PE headers with SOURCE_DATE_EPOCH when it is set.
    set(_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUENDRALASVIMOTEK_SOURCE_DATE_EPOCH} ${CMAKE_OBJCOPY})
    file(MAKE_DIRECTORY "${_shipped}")
    add_custom_command(TARGET Quendralasvimotek POST_BUILD
        COMMAND ${_objcopy} --only-keep-debug "$<TARGET_FILE:Quendralasvimotek>" "${_library}.debug"
        COMMAND ${_objcopy} --strip-debug --strip-unneeded "$<TARGET_FILE:Quendralasvimotek>" "${_library}.stripped"
        COMMAND ${_objcopy} "--add-gnu-debuglink=${_library}.debug" "${_library}.stripped" "${_library}"
        COMMAND ${CMAKE_COMMAND} -E rm "${_library}.stripped"
        WORKING_DIRECTORY "${_shipped}"
        VERBATIM)
else()
    set(QUENDRALASVIMOTEK_SHIPPED_LIBRARY "$<TARGET_FILE:Quendralasvimotek>")
    set(QUENDRALASVIMOTEK_SHIPPED_DEBUG "")
endif()
quendralasvimotek_describe_tree("${QUENDRALASVIMOTEK_SHIPPED_LIBRARY}" "${QUENDRALASVIMOTEK_SHIPPED_DEBUG}")
# What scripts/dist builds in the trees whose library another tree packs.
add_custom_target(shipped_library)
add_dependencies(shipped_library Quendralasvimotek)
if(TARGET quendralasvimotek_shipped)
    add_dependencies(shipped_library quendralasvimotek_shipped)
endif()
