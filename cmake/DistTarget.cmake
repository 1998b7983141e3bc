# The target dist of a release tree (scripts/dist drives it): dist/ from the
# jars PackJars.cmake packs, the POM and the natives' debug files, written by
# scripts/write_dist.cmake. The POM, from project() alone, is written in
# every tree.

# The description names every row of platforms.tsv, as the jar's folders do.
list(JOIN QUENDRALASVIMOTEK_PLATFORMS ", " QUENDRALASVIMOTEK_POM_PLATFORMS)
configure_file("${CMAKE_CURRENT_LIST_DIR}/quendralasvimotek.pom.in"
    "${CMAKE_BINARY_DIR}/dist/quendralasvimotek.pom" @ONLY)

if(QUENDRALASVIMOTEK_DIST)
    set(_jar_targets quendralasvimotek-jar quendralasvimotek-demo quendralasvimotek-sources quendralasvimotek-javadoc)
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
            "-DEPOCH=${QUENDRALASVIMOTEK_SOURCE_DATE_EPOCH}"
            -P "${PROJECT_SOURCE_DIR}/cmake/scripts/write_dist.cmake"
        DEPENDS ${_jar_targets}
        COMMENT "Writing dist/ for ${QUENDRALASVIMOTEK_JAR_PLATFORMS}"
        VERBATIM)
endif()
