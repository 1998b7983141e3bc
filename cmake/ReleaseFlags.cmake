# A release tree's (QUENDRALASVIMOTEK_DIST) compile and link flags for
# natives that are the same from any checkout path and at any time.

if(QUENDRALASVIMOTEK_DIST AND NOT MSVC)
    # The debug information goes into separate files, so the optimised build
    # carries it too; paths in it and in __FILE__ become relative. GCC uses the
    # last matching map, so the build tree (inside the sources) comes second.
    add_compile_options(-g
        "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
        "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
    if(WIN32 AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # zig's Windows builds write CodeView to a program database, which
        # holds the object files' absolute paths; DWARF goes into the DLL,
        # from where it is split off as the MinGW DLLs' is.
        add_compile_options(-gdwarf)
    endif()
    if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # PE headers carry the link time unless told otherwise (zig's linker
        # stamps a hash of the output instead, and takes no such option).
        add_link_options(-Wl,--no-insert-timestamp)
    endif()
endif()
