# Every jar the project ships, packed one way by quendralasvimotek_pack_jar:
# the library jar (the classes, each platform's library under
# native/PLATFORM/, the folder the loader derives from os.name and os.arch,
# and native/platforms.txt listing those libraries with their SHA-256), the demo jar, and in a
# release tree the sources and javadoc jars.
# This tree's own library always goes in (QUENDRALASVIMOTEK_SHIPPED_LIBRARY);
# QUENDRALASVIMOTEK_JAR_TREES adds the libraries of other trees. Each jar is
# packed at build time by scripts/pack_jar.cmake.

find_program(STRIP_NONDETERMINISM_EXECUTABLE strip-nondeterminism REQUIRED)
# The release's names in every tree, so that a development jar is named as
# the one users have; the tests of dist/ take them too.
set(QUENDRALASVIMOTEK_LIBRARY_JAR_NAME "quendralasvimotek-${PROJECT_VERSION}.jar")
set(QUENDRALASVIMOTEK_DEMO_JAR_NAME "quendralasvimotek-demo-${PROJECT_VERSION}.jar")

# quendralasvimotek_pack_jar(TARGET OUTPUT jar MANIFEST template
#     [JARS jar...] [FILES entry=file...] [FOLDERS prefix=folder...] [DEPENDS ...])
# Packs JARS' entries (but their META-INF), FILES (generator expressions
# allowed), every file below FOLDERS, and META-INF/LICENSE. The manifest is
# configured from its template (@PROJECT_VERSION@, @QUENDRALASVIMOTEK_LIBRARY_JAR_NAME@).
function(quendralasvimotek_pack_jar target)
    cmake_parse_arguments(PARSE_ARGV 1 _pack "" "OUTPUT;MANIFEST" "JARS;FILES;FOLDERS;DEPENDS")
    set(_parts "${CMAKE_BINARY_DIR}/jar-parts/${target}")
    configure_file("${_pack_MANIFEST}" "${_parts}.mf" @ONLY)
    set(_list "file\tMETA-INF/LICENSE\t${PROJECT_SOURCE_DIR}/LICENSE\n")
    set(_inputs "${PROJECT_SOURCE_DIR}/LICENSE" "${_parts}.mf" "${_parts}.txt")
    foreach(_jar IN LISTS _pack_JARS)
        string(APPEND _list "jar\t${_jar}\n")
        list(APPEND _inputs "${_jar}")
    endforeach()
    foreach(_kind IN ITEMS FILES FOLDERS)
        foreach(_item IN LISTS _pack_${_kind})
            if(NOT _item MATCHES "^([^=]*)=(.+)$")
                message(FATAL_ERROR "quendralasvimotek_pack_jar: '${_item}' is not ENTRY=PATH")
            endif()
            if(_kind STREQUAL "FILES")
                string(APPEND _list "file\t${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}\n")
                list(APPEND _inputs "${CMAKE_MATCH_2}")
            else()
                string(APPEND _list "folder\t${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}\n")
            endif()
        endforeach()
    endforeach()
    file(GENERATE OUTPUT "${_parts}.txt" CONTENT "${_list}")
    add_custom_command(OUTPUT "${_pack_OUTPUT}"
        COMMAND ${CMAKE_COMMAND} "-DLIST=${_parts}.txt" "-DOUTPUT=${_pack_OUTPUT}" "-DMANIFEST=${_parts}.mf"
            "-DSTAGE=${_parts}.stage" "-DEPOCH=${QUENDRALASVIMOTEK_SOURCE_DATE_EPOCH}"
            "-DJAR=${Java_JAR_EXECUTABLE}" "-DSTRIP_NONDETERMINISM=${STRIP_NONDETERMINISM_EXECUTABLE}"
            -P "${PROJECT_SOURCE_DIR}/cmake/scripts/pack_jar.cmake"
        DEPENDS ${_inputs} ${_pack_DEPENDS} "${PROJECT_SOURCE_DIR}/cmake/scripts/pack_jar.cmake"
        COMMENT "Packing ${_pack_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${_pack_OUTPUT}")
    set_target_properties(${target} PROPERTIES JAR_FILE "${_pack_OUTPUT}")
endfunction()

# This tree's library and the other trees', each asked for its platform.
quendralasvimotek_library_name(_name "${QUENDRALASVIMOTEK_PLATFORM}")
set(QUENDRALASVIMOTEK_JAR_PLATFORMS "${QUENDRALASVIMOTEK_PLATFORM}")
set(_natives "native/${QUENDRALASVIMOTEK_PLATFORM}/${_name}=${QUENDRALASVIMOTEK_SHIPPED_LIBRARY}")
set(QUENDRALASVIMOTEK_JAR_DEBUG_FILES "${QUENDRALASVIMOTEK_PLATFORM}=${QUENDRALASVIMOTEK_SHIPPED_DEBUG}")
foreach(_tree IN LISTS QUENDRALASVIMOTEK_JAR_TREES)
    cmake_path(ABSOLUTE_PATH _tree BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${_tree}/quendralasvimotek-tree.cmake")
        message(FATAL_ERROR "QUENDRALASVIMOTEK_JAR_TREES: ${_tree} is no configured build tree of this project")
    endif()
    include("${_tree}/quendralasvimotek-tree.cmake")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_tree}/quendralasvimotek-tree.cmake")
    if(QUENDRALASVIMOTEK_TREE_PLATFORM IN_LIST QUENDRALASVIMOTEK_JAR_PLATFORMS)
        message(FATAL_ERROR "QUENDRALASVIMOTEK_JAR_TREES: a second library for ${QUENDRALASVIMOTEK_TREE_PLATFORM} (${_tree})")
    endif()
    quendralasvimotek_library_name(_name "${QUENDRALASVIMOTEK_TREE_PLATFORM}")
    list(APPEND QUENDRALASVIMOTEK_JAR_PLATFORMS "${QUENDRALASVIMOTEK_TREE_PLATFORM}")
    list(APPEND _natives "native/${QUENDRALASVIMOTEK_TREE_PLATFORM}/${_name}=${QUENDRALASVIMOTEK_TREE_LIBRARY}")
    list(APPEND QUENDRALASVIMOTEK_JAR_DEBUG_FILES "${QUENDRALASVIMOTEK_TREE_PLATFORM}=${QUENDRALASVIMOTEK_TREE_DEBUG}")
endforeach()
# The index the loader reads to check its copy of a library and to name, in an
# error, the platforms the jar has: written once the libraries are built.
set(_index "${CMAKE_BINARY_DIR}/jar-parts/platforms.txt")
set(_index_list "")
set(_libraries)
foreach(_native IN LISTS _natives)
    string(REGEX MATCH "^([^=]*)=(.+)$" _ "${_native}")
    string(APPEND _index_list "${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}\n")
    list(APPEND _libraries "${CMAKE_MATCH_2}")
endforeach()
file(GENERATE OUTPUT "${_index}.list" CONTENT "${_index_list}")
add_custom_command(OUTPUT "${_index}"
    COMMAND ${CMAKE_COMMAND} "-DLIST=${_index}.list" "-DOUTPUT=${_index}"
        -P "${PROJECT_SOURCE_DIR}/cmake/scripts/write_platforms.cmake"
    DEPENDS "${_index}.list" ${_libraries} Quendralasvimotek "${PROJECT_SOURCE_DIR}/cmake/scripts/write_platforms.cmake"
    COMMENT "Writing native/platforms.txt"
    VERBATIM)
list(SORT QUENDRALASVIMOTEK_JAR_PLATFORMS)

get_target_property(_classes_jar pelsamorvique-classes JAR_FILE)
quendralasvimotek_pack_jar(quendralasvimotek-jar
    OUTPUT "${CMAKE_BINARY_DIR}/${QUENDRALASVIMOTEK_LIBRARY_JAR_NAME}"
    MANIFEST "${PROJECT_SOURCE_DIR}/java/main/MANIFEST.MF.in"
    JARS "${_classes_jar}"
    FILES ${_natives} "native/platforms.txt=${_index}"
    DEPENDS pelsamorvique-classes Quendralasvimotek)

# Runs with nothing else set up: its manifest puts the library jar beside it
# on the class path.
file(GLOB _demo_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/java/demo/*.java")
add_jar(quendralasvimotek-demo-classes
    SOURCES ${_demo_sources}
    INCLUDE_JARS pelsamorvique-classes
    OUTPUT_DIR "${CMAKE_BINARY_DIR}/jar-parts")
get_target_property(_demo_classes_jar quendralasvimotek-demo-classes JAR_FILE)
quendralasvimotek_pack_jar(quendralasvimotek-demo
    OUTPUT "${CMAKE_BINARY_DIR}/${QUENDRALASVIMOTEK_DEMO_JAR_NAME}"
    MANIFEST "${PROJECT_SOURCE_DIR}/java/demo/MANIFEST.MF.in"
    JARS "${_demo_classes_jar}"
    DEPENDS quendralasvimotek-demo-classes)
add_dependencies(quendralasvimotek-demo quendralasvimotek-jar)

if(QUENDRALASVIMOTEK_DIST)
    file(GLOB _java_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/java/main/*.java")
    file(GLOB_RECURSE _native_sources CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/native/*")
    set(_source_files)
    foreach(_file IN LISTS _java_sources)
        cmake_path(GET _file FILENAME _entry)
        list(APPEND _source_files "${_entry}=${_file}")
    endforeach()
    foreach(_file IN LISTS _native_sources)
        list(APPEND _source_files "${_file}=${PROJECT_SOURCE_DIR}/${_file}")
    endforeach()
    quendralasvimotek_pack_jar(quendralasvimotek-sources
        OUTPUT "${CMAKE_BINARY_DIR}/quendralasvimotek-${PROJECT_VERSION}-sources.jar"
        MANIFEST "${PROJECT_SOURCE_DIR}/cmake/sources.MF.in"
        FILES ${_source_files})

    set(_javadoc "${CMAKE_BINARY_DIR}/jar-parts/javadoc")
    add_custom_command(OUTPUT "${_javadoc}.stamp"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${_javadoc}"
        COMMAND ${Java_JAVADOC_EXECUTABLE} -notimestamp -quiet
            -windowtitle "Quendralasvimotek ${PROJECT_VERSION}" -doctitle "Quendralasvimotek ${PROJECT_VERSION}"
            -d "${_javadoc}" ${_java_sources}
        COMMAND ${CMAKE_COMMAND} -E touch "${_javadoc}.stamp"
        DEPENDS ${_java_sources}
        VERBATIM)
    quendralasvimotek_pack_jar(quendralasvimotek-javadoc
        OUTPUT "${CMAKE_BINARY_DIR}/quendralasvimotek-${PROJECT_VERSION}-javadoc.jar"
        MANIFEST "${PROJECT_SOURCE_DIR}/cmake/javadoc.MF.in"
        FOLDERS "=${_javadoc}"
        DEPENDS "${_javadoc}.stamp")
endif()
