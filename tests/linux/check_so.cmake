# Reads a built Linux library as the dynamic loader of an old system will see
# it, with the target's own readelf:
#   cmake -DLIBRARY=path -DREADELF=path -DMACHINE=0x3e -DGLIBC_MAX=2.17 -P check_so.cmake
# MACHINE is the ELF header's e_machine; GLIBC_MAX the newest symbol version allowed.
cmake_minimum_required(VERSION 3.25)
set(errors "")

function(readelf out)
    execute_process(COMMAND ${READELF} -W ${ARGN} ${LIBRARY}
        OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${READELF} ${ARGN} failed on ${LIBRARY}: ${err}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

readelf(header -h)
if(NOT header MATCHES "\n  Type:[ ]+DYN ")
    list(APPEND errors "not a shared object")
endif()
string(REGEX MATCH "\n  Machine:[ ]+([^\n]+)" _ "${header}")
set(machine_name "${CMAKE_MATCH_1}")
# Both ELF files of ours are little-endian.
file(READ "${LIBRARY}" e_machine OFFSET 18 LIMIT 2 HEX)
string(REGEX REPLACE "^(..)(..)$" "0x\\2\\1" e_machine "${e_machine}")
math(EXPR e_machine "${e_machine}")
math(EXPR want_machine "${MACHINE}")
if(NOT e_machine EQUAL want_machine)
    list(APPEND errors "machine is ${e_machine} (${machine_name}), not ${want_machine}")
endif()

# Libraries it needs: the C library's own only, never the C++ runtime. On
# AArch64 (as on other platforms that are not x86) the stack protector's
# guard lives in the dynamic loader, which every process has loaded already.
readelf(dynamic -d)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
list(TRANSFORM needed REPLACE "^.*\\[(.+)\\]$" "\\1")
if(NOT "libc.so.6" IN_LIST needed)
    list(APPEND errors "does not need libc.so.6")
endif()
foreach(lib IN LISTS needed)
    if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|libdl\\.so\\.2|libpthread\\.so\\.0|ld-linux-[a-z0-9_-]+\\.so\\.[0-9]+)$")
        list(APPEND errors "needs ${lib}")
    endif()
endforeach()

# Relocations all resolved at load (BIND_NOW), and the tables they fill
# read-only afterwards (a GNU_RELRO segment).
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
    list(APPEND errors "not linked with -z now (no BIND_NOW)")
endif()
readelf(segments -l)
if(NOT segments MATCHES "\n  GNU_RELRO ")
    list(APPEND errors "not linked with -z relro (no GNU_RELRO segment)")
endif()

# Exports: every defined global or weak dynamic symbol.
readelf(symbols --dyn-syms)
set(exports "")
string(REGEX MATCHALL "\n[ ]*[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK|GNU_UNIQUE) +[A-Z]+ +[0-9]+ [^\n]+" defined "${symbols}")
foreach(line IN LISTS defined)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND exports "${name}")
endforeach()
if(NOT exports STREQUAL "Java_Pelsamorvique_filterImage")
    list(APPEND errors "exports [${exports}], expected exactly Java_Pelsamorvique_filterImage")
endif()
# Built with the stack protector: its failure path comes from glibc.
if(NOT symbols MATCHES " UND __stack_chk_fail(@|\n)")
    list(APPEND errors "calls no __stack_chk_fail: built without -fstack-protector-strong")
endif()

# Symbol versions it asks for: glibc's, none newer than the limit.
readelf(versions -V)
string(REGEX MATCHALL "Name: [^ \n]+" wanted "${versions}")
list(TRANSFORM wanted REPLACE "^Name: " "")
list(REMOVE_DUPLICATES wanted)
if(versions MATCHES "Version definition section")
    list(APPEND errors "defines symbol versions of its own")
endif()
foreach(version IN LISTS wanted)
    if(NOT version MATCHES "^GLIBC_([0-9.]+)$")
        list(APPEND errors "asks for symbol version ${version}")
    elseif(CMAKE_MATCH_1 VERSION_GREATER GLIBC_MAX)
        list(APPEND errors "asks for ${version}, newer than GLIBC_${GLIBC_MAX}")
    endif()
endforeach()
if(NOT wanted)
    list(APPEND errors "asks for no symbol versions at all")
endif()

if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
list(JOIN needed ", " needed)
list(JOIN wanted ", " wanted)
message(STATUS "${LIBRARY}: ${machine_name}, needs ${needed}, exports ${exports}, versions ${wanted}")
