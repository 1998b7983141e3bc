# The JUnit suites' jars and the library planted by the loader tests, for
# every tree that runs the suites: the host's, in its own VMs, and the 64-bit
# Windows one, in Windows VMs under Wine. Included from the tree's test folder.

# JUnit 5 from Debian's junit5 package (in QUENDRALASVIMOTEK_JUNIT_DIR); the
# console launcher runs the suite.
# Host files, also in a cross build, whose file searches keep to the target's
# sysroot.
set(_saved_find_mode "${CMAKE_FIND_ROOT_PATH_MODE_INCLUDE}")
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE NEVER)
find_jar(JUNIT_API_JAR junit-jupiter-api PATHS ${QUENDRALASVIMOTEK_JUNIT_DIR} REQUIRED)
find_jar(JUNIT_PARAMS_JAR junit-jupiter-params PATHS ${QUENDRALASVIMOTEK_JUNIT_DIR} REQUIRED)
# LoaderTest gathers the loader's suites, for one CTest test per VM.
find_jar(JUNIT_SUITE_API_JAR junit-platform-suite-api PATHS ${QUENDRALASVIMOTEK_JUNIT_DIR} REQUIRED)
find_jar(APIGUARDIAN_JAR apiguardian-api PATHS ${QUENDRALASVIMOTEK_JUNIT_DIR} REQUIRED)
find_jar(OPENTEST4J_JAR opentest4j PATHS ${QUENDRALASVIMOTEK_JUNIT_DIR} REQUIRED)
find_jar(JUNIT_CONSOLE_JAR junit-platform-console-standalone PATHS ${QUENDRALASVIMOTEK_JUNIT_DIR} REQUIRED)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE "${_saved_find_mode}")

set(_java_tests_dir "${CMAKE_CURRENT_LIST_DIR}")
# Release 11: the suites run in the Java 11 VMs too.
set(_saved_java_flags ${CMAKE_JAVA_COMPILE_FLAGS})
set(CMAKE_JAVA_COMPILE_FLAGS -Xlint:all -Werror --release 11)
# support/: what the suites share; child/: the mains the suites start in child VMs.
set(_java_test_sources)
foreach(_source IN ITEMS support/Fixtures support/ChildJvm support/SparkCluster support/LibraryFile
        support/LoaderFixture LoaderPartsTest PelsamorviquePlatformTest PelsamorviqueCopyTest PelsamorviqueFoldersTest
        PelsamorviqueNoexecTest PelsamorviqueStaleCopiesTest PelsamorviqueProcessesTest
        PelsamorviqueTest TraceLineTest JarTest JarContentsTest DemoTest LoaderTest
        LoaderSourceTest LoaderFailureTest LoaderFolderTest LoaderPolicyTest LoaderOtherUserTest
        ReliabilityTest LargestArrayTest SparkClusterTest SparkClusterBench
        child/TraceChild child/LoaderChild child/NoexecChild child/StressChild child/MemoryChild
        child/OutOfMemoryChild child/LargestArrayChild child/CopyChild DistTest)
    list(APPEND _java_test_sources "${_java_tests_dir}/${_source}.java")
endforeach()
add_jar(pelsamorvique-tests
    SOURCES ${_java_test_sources}
    INCLUDE_JARS pelsamorvique-classes quendralasvimotek-demo
        ${JUNIT_API_JAR} ${JUNIT_PARAMS_JAR} ${JUNIT_SUITE_API_JAR} ${APIGUARDIAN_JAR} ${OPENTEST4J_JAR})
add_dependencies(pelsamorvique-tests quendralasvimotek-jar)
# The README's recipe for code in a named package, compiled as a user would.
set(CMAKE_JAVA_COMPILE_FLAGS ${QUENDRALASVIMOTEK_JAVA_SHIPPED_FLAGS})
add_jar(pelsamorvique-recipe
    SOURCES "${PROJECT_SOURCE_DIR}/examples/maven/src/main/java/com/example/imaging/Filter.java"
        "${_java_tests_dir}/recipe/com/example/imaging/Main.java"
        "${_java_tests_dir}/recipe/com/example/imaging/Fallback.java")
set(CMAKE_JAVA_COMPILE_FLAGS ${_saved_java_flags})

# A different library under the real one's name, for the loader tests to plant
# where a search by name finds it.
add_library(planted_quendralasvimotek SHARED "${_java_tests_dir}/planted_library.cpp")
target_link_libraries(planted_quendralasvimotek PRIVATE pelsamorvique-native)
set_target_properties(planted_quendralasvimotek PROPERTIES
    OUTPUT_NAME Quendralasvimotek PREFIX "${CMAKE_SHARED_LIBRARY_PREFIX}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/planted"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/planted")
if(WIN32)
    # Like the real DLL: no MinGW runtime DLLs beside it.
    target_link_options(planted_quendralasvimotek PRIVATE -static)
    set_target_properties(planted_quendralasvimotek PROPERTIES PREFIX "")
endif()
quendralasvimotek_warnings(planted_quendralasvimotek)

get_target_property(_pelsamorvique_jar quendralasvimotek-jar JAR_FILE)
get_target_property(_classes_jar pelsamorvique-classes JAR_FILE)
get_target_property(_demo_jar quendralasvimotek-demo JAR_FILE)
get_target_property(_tests_jar pelsamorvique-tests JAR_FILE)
get_target_property(_recipe_jar pelsamorvique-recipe JAR_FILE)


# The jdk4py runtimes of cmake/jdk4py.txt, as scripts/setup --all unpacks them:
# _jdk4py_runtimes gets VERSION-PLATFORM for those of a platform matching the
# pattern (whether unpacked or not: a missing one is a skipped test).
function(quendralasvimotek_jdk4py_runtimes out pattern)
    file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/jdk4py.txt" _lines REGEX "^[0-9]")
    set(_found)
    foreach(_line IN LISTS _lines)
        string(REGEX REPLACE "[ \t]+" "-" _line "${_line}")
        if(_line MATCHES "${pattern}")
            list(APPEND _found "${_line}")
        endif()
    endforeach()
    set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The JUnit console's arguments for one class, after the suites' quendralasvimotek.test.*
# properties, for every VM that runs the suites; each path as that VM spells
# it, the class path joined as that VM joins one.
function(quendralasvimotek_junit_arguments out class)
    cmake_parse_arguments(PARSE_ARGV 2 _a ""
        "CLASSPATH;JAR;CLASSES;DEMO;TESTS;RECIPE;PLATFORMS;TABLE;LIBRARY;PLANTED;CONSOLE" "")
    set(${out}
        "-Dquendralasvimotek.test.classpath=${_a_CLASSPATH}"
        "-Dquendralasvimotek.test.jar=${_a_JAR}"
        "-Dquendralasvimotek.test.classesJar=${_a_CLASSES}"
        "-Dquendralasvimotek.test.demoJar=${_a_DEMO}"
        "-Dquendralasvimotek.test.testsJar=${_a_TESTS}"
        "-Dquendralasvimotek.test.recipeJar=${_a_RECIPE}"
        "-Dquendralasvimotek.test.jarPlatforms=${_a_PLATFORMS}"
        "-Dquendralasvimotek.test.platformsTable=${_a_TABLE}"
        "-Dquendralasvimotek.test.library=${_a_LIBRARY}"
        "-Dquendralasvimotek.test.plantedLibrary=${_a_PLANTED}"
        -jar "${_a_CONSOLE}"
        --class-path "${_a_CLASSPATH}"
        --select-class ${class}
        --fail-if-no-tests --disable-banner --disable-ansi-colors --details=tree
        PARENT_SCOPE)
endfunction()
