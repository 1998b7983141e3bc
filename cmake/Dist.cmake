# The POM from project() alone, and with QUENDRALASVIMOTEK_DIST (a release
# tree) the flags for natives that are the same from any checkout path and at
# any time; cmake/Packaging.cmake does the rest of a release.

configure_file("${CMAKE_CURRENT_LIST_DIR}/quendralasvimotek.pom.in"
    "${CMAKE_BINARY_DIR}/dist/quendralasvimotek.pom" @ONLY)

option(QUENDRALASVIMOTEK_DIST
    "Build the natives for distribution: debug information (split off later), no build paths, no timestamps" OFF)
if(QUENDRALASVIMOTEK_DIST AND NOT MSVC)
    # The debug information goes into separate files, so the optimised build
    # carries it too; paths in it and in __FILE__ become relative. GCC uses the
    # last matching map, so the build tree (inside the sources) comes second.
    add_compile_options(-g
        "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
        "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
    if(WIN32)
        # PE headers carry the link time unless told otherwise.
        add_link_options(-Wl,--no-insert-timestamp)
    endif()
endif()
