# What this tree ships: its library (in a release tree the stripped copy, its
# debug information split off beside it, named by a debug link with its
# CRC), described for other trees to ask for; the jars; and in a release
# tree the target dist, which writes dist/ (scripts/dist drives it).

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

include(cmake/Jars.cmake)

if(QUENDRALASVIMOTEK_DIST)
    set(_jar_targets Pelsamorvique quendralasvimotek-demo quendralasvimotek-sources quendralasvimotek-javadoc)
    set(_jars)
    foreach(_target IN LISTS _jar_targets)
        get_target_property(_jar ${_target} JAR_FILE)
        list(APPEND _jars "${_jar}")
    endforeach()
    add_custom_target(dist
        COMMAND ${CMAKE_COMMAND} "-DDIST=${PROJECT_SOURCE_DIR}/dist" "-DVERSION=${PROJECT_VERSION}"
            "-DGROUP=io.github.quendralasvimotek" "-DARTIFACT=quendralasvimotek"
            "-DJARS=${_jars}" "-DPOM=${CMAKE_BINARY_DIR}/dist/quendralasvimotek.pom"
            "-DDEBUG_FILES=${QUENDRALASVIMOTEK_JAR_DEBUG_FILES}"
            -P "${PROJECT_SOURCE_DIR}/cmake/write_dist.cmake"
        DEPENDS ${_jar_targets}
        COMMENT "Writing dist/ for ${QUENDRALASVIMOTEK_JAR_PLATFORMS}"
        VERBATIM)
endif()
