# The 32-bit DLL in a real 32-bit Windows Java VM: Avian, a small JVM with
# its own class library, under 32-bit Wine (label windows-jvm32). scripts/setup
# --all builds it from the source tarball that QUENDRALASVIMOTEK_AVIAN_SOURCE
# names, into the cache under the first 16 digits of the tarball's SHA-256,
# twice: stock/, and skewed/, which calls native code with the stack 4 bytes
# below 16-byte alignment, as a Windows VM may. Included from the 32-bit
# Windows tree's test folder, after the Wine prefix. Avian binds decorated
# names too and restores the stack after every native call: the export's
# undecorated name and stdcall stay with dll_file and dll_host.

# The suite and the two declarations of the method it runs through, for Java
# 8 and the VM's small class library: the shipped Pelsamorvique (static), and
# a legacy program's own (instance/), which loads the DLL with System.load.
set(_saved_java_flags ${CMAKE_JAVA_COMPILE_FLAGS})
set(CMAKE_JAVA_COMPILE_FLAGS ${QUENDRALASVIMOTEK_JAVA_SHIPPED_FLAGS})
add_jar(avian-suite SOURCES avian/AvianSuite.java)
add_jar(avian-static SOURCES avian/StaticDeclaration.java INCLUDE_JARS avian-suite pelsamorvique-classes)
add_jar(avian-instance SOURCES avian/InstanceDeclaration.java avian/instance/Pelsamorvique.java
    INCLUDE_JARS avian-suite)
set(CMAKE_JAVA_COMPILE_FLAGS ${_saved_java_flags})
get_target_property(_avian_suite_jar avian-suite JAR_FILE)
get_target_property(_avian_static_jar avian-static JAR_FILE)
get_target_property(_avian_instance_jar avian-instance JAR_FILE)

# The lengths the other hosts that load the library run at
# (reference::hostRuns()), and 1 MiB.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/../support/reference_filter.h" _reference)
if(NOT _reference MATCHES "for \\(std::size_t len : \\{([^}]*)\\}\\)")
    message(FATAL_ERROR "no list of lengths in tests/support/reference_filter.h's hostRuns()")
endif()
string(REGEX REPLACE "[ \t\r\nu]" "" _avian_lengths "${CMAKE_MATCH_1}")
string(REPLACE "," ";" _avian_lengths "${_avian_lengths}")
list(APPEND _avian_lengths 1048576)

# The VMs this tree's tests run in, or why there are none.
set(_avian_dir "")
if(QUENDRALASVIMOTEK_AVIAN_SOURCE STREQUAL "")
    set(_avian_skip "skipped: QUENDRALASVIMOTEK_AVIAN_SOURCE was not set when this tree was configured: set it to the Avian source tarball, as .ci/run does with ../shared/third_party/avian-0871979b.tar.gz, then run scripts/setup --all and configure again")
else()
    cmake_path(ABSOLUTE_PATH QUENDRALASVIMOTEK_AVIAN_SOURCE BASE_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE _avian_source)
    if(NOT EXISTS "${_avian_source}")
        message(FATAL_ERROR "QUENDRALASVIMOTEK_AVIAN_SOURCE names no file: ${_avian_source}")
    endif()
    file(SHA256 "${_avian_source}" _avian_hash)
    string(SUBSTRING "${_avian_hash}" 0 16 _avian_hash)
    set(_avian_dir "${QUENDRALASVIMOTEK_FETCHED_DIR}/avian/${_avian_hash}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_avian_source}")
endif()

# One mode of the suite in one VM on one DLL (@LIBRARY@ for the release's):
# the declaration's MAIN class and its CLASSPATH, the VM's options, the
# mode's ARGS, and CALLS, when the count of calls is the point.
function(quendralasvimotek_avian_test name vm library)
    cmake_parse_arguments(PARSE_ARGV 3 _a "" "MAIN;CALLS" "CLASSPATH;VM_OPTIONS;ARGS")
    if(NOT _avian_dir)
        set(_command sh -c "echo \"$1\" && exit 77" sh "${_avian_skip}")
    else()
        # Lists joined by |: the release's twin passes the command on
        # through jar_entry.cmake, which would split at semicolons.
        string(JOIN "|" _classpath ${_a_CLASSPATH})
        string(JOIN "|" _vm_options ${_a_VM_OPTIONS})
        string(JOIN "|" _args ${_a_ARGS})
        set(_command ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            "-DVM=${_avian_dir}/${vm}/avian.exe" "-DVM_OPTIONS=${_vm_options}" "-DCLASSPATH=${_classpath}"
            "-DLIBRARY=${library}" "-DMAIN=${_a_MAIN}" "-DARGS=${_args}" "-DCALLS=${_a_CALLS}"
            "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}.run" -P "${CMAKE_CURRENT_SOURCE_DIR}/avian/run_suite.cmake")
    endif()
    if(library STREQUAL "@LIBRARY@")
        if(_avian_dir)
            quendralasvimotek_dist_library_test(${name} ${_command})
        else()
            add_test(NAME ${name} COMMAND ${_command})
        endif()
        set(_labels "dist;wine;windows-jvm32")
    else()
        add_test(NAME ${name} COMMAND ${_command})
        set(_labels "windows;wine;windows-jvm32")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${_labels}"
        ENVIRONMENT "${_wine_env}"
        FIXTURES_REQUIRED wine
        SKIP_RETURN_CODE 77
        TIMEOUT 600)
endfunction()

# Every mode in both VMs, on this tree's DLL and jar and on the release's
# (dist_ twins): the library's Pelsamorvique takes the DLL from
# quendralasvimotek.library, where its loader calls System.load.
set(_tree_jar "${CMAKE_BINARY_DIR}/${QUENDRALASVIMOTEK_LIBRARY_JAR_NAME}")
foreach(_vm IN ITEMS stock skewed)
    foreach(_release IN ITEMS OFF ON)
        if(_release)
            set(_prefix dist_avian_${_vm})
            set(_library @LIBRARY@)
            set(_shipped_jar "${_dist_jar}")
        else()
            set(_prefix avian_${_vm})
            set(_library "$<TARGET_FILE:Quendralasvimotek>")
            set(_shipped_jar "${_tree_jar}")
        endif()
        set(_static MAIN StaticDeclaration CLASSPATH "${_avian_suite_jar}" "${_avian_static_jar}" "${_shipped_jar}")
        set(_instance MAIN InstanceDeclaration CLASSPATH "${_avian_suite_jar}" "${_avian_instance_jar}")
        quendralasvimotek_avian_test(${_prefix}_static ${_vm} ${_library} ${_static} ARGS results ${_avian_lengths})
        quendralasvimotek_avian_test(${_prefix}_instance ${_vm} ${_library} ${_instance} ARGS results ${_avian_lengths})
        quendralasvimotek_avian_test(${_prefix}_threads ${_vm} ${_library} ${_static} ARGS threads CALLS 1600)
        # A 20 MiB run fits in a 32 MiB heap, its result beside it does not:
        # the VM refuses NewByteArray.
        quendralasvimotek_avian_test(${_prefix}_memory ${_vm} ${_library} ${_static}
            VM_OPTIONS -Xmx32m ARGS memory 20971520)
    endforeach()
endforeach()
