# Runs one mode of AvianSuite in an Avian VM under Wine and checks what it
# left: exit status 0, "calls=N" alone on standard output, and on standard
# error the trace line, CR LF and all, exactly N times and nothing else.
#   cmake -DEMULATOR=wine -DVM=avian.exe -DCLASSPATH=jar|... -DLIBRARY=dll -DMAIN=class
#         [-DVM_OPTIONS=...|...] [-DARGS=...|...] [-DCALLS=N] -DWORK=folder -P run_suite.cmake
# Lists are joined by |. Paths are the Unix ones: the VM reads them as drive
# Z:. CALLS, when given, is the count the suite must report.
cmake_minimum_required(VERSION 3.25)
foreach(parameter EMULATOR VM CLASSPATH LIBRARY MAIN WORK)
    if(NOT DEFINED ${parameter})
        message(FATAL_ERROR "run_suite.cmake needs -D${parameter}=...")
    endif()
endforeach()
if(NOT EXISTS "${VM}")
    message(FATAL_ERROR "no ${VM}: scripts/setup --all builds it from QUENDRALASVIMOTEK_AVIAN_SOURCE")
endif()

function(windows_path out path)
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
foreach(list CLASSPATH VM_OPTIONS ARGS)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()
set(classpath)
foreach(jar IN LISTS CLASSPATH)
    windows_path(jar "${jar}")
    list(APPEND classpath "${jar}")
endforeach()
list(JOIN classpath ";" classpath)
windows_path(library "${LIBRARY}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The class path quoted: one argument, its semicolons Windows's separators.
execute_process(COMMAND ${EMULATOR} "${VM}" ${VM_OPTIONS} -cp "${classpath}"
        "-Dquendralasvimotek.library=${library}" ${MAIN} ${ARGS}
    OUTPUT_FILE "${WORK}/stdout" ERROR_FILE "${WORK}/stderr" RESULT_VARIABLE rc)
file(READ "${WORK}/stdout" out)
# The VM's own line ends are CR CR LF under Wine.
string(REGEX REPLACE "\r*\n" "\n" out "${out}")
file(READ "${WORK}/stderr" err LIMIT 2000)
list(JOIN ARGS " " args)
set(said "${MAIN} ${args}, on ${LIBRARY}, in ${VM}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "^calls=([0-9]+)\n$")
    message(FATAL_ERROR "${said}: exit status ${rc}\nstandard output:\n${out}\nstandard error (its start):\n${err}")
endif()
set(calls "${CMAKE_MATCH_1}")
if(CALLS AND NOT calls EQUAL CALLS)
    message(FATAL_ERROR "${said}: ${calls} calls, not ${CALLS}")
endif()

string(HEX "Call from C++ (Quendralasvimotek) ::: Pelsamorvique 2!" text)
string(REPEAT "0d0a09${text}0d0a" ${calls} expected)
file(READ "${WORK}/stderr" written HEX)
if(NOT written STREQUAL expected)
    string(LENGTH "${written}" bytes)
    math(EXPR bytes "${bytes} / 2")
    string(LENGTH "${expected}" expected_bytes)
    math(EXPR expected_bytes "${expected_bytes} / 2")
    message(FATAL_ERROR "${said}: standard error is not the trace line once for each of ${calls} calls: "
        "${bytes} bytes, not ${expected_bytes}; its start:\n${err}")
endif()
message(STATUS "${calls} calls, ${calls} trace lines")
