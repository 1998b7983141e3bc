# The library this tree ships: in a release tree the stripped copy, its debug
# information split off beside it, named by a debug link with its CRC.
#   QUENDRALASVIMOTEK_SHIPPED_LIBRARY  the library as it goes into the jar
#   QUENDRALASVIMOTEK_SHIPPED_DEBUG    its debug file, or "" outside a release tree
# Described in quendralasvimotek-tree.cmake for other trees to ask for.

quendralasvimotek_library_name(_library "${QUENDRALASVIMOTEK_PLATFORM}")
if(QUENDRALASVIMOTEK_DIST)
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
