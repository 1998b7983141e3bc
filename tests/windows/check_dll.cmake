# Reads the built DLL with MinGW's objdump, as the Windows loader will see it:
#   cmake -DDLL=path -DOBJDUMP=path -DFORMAT=pei-i386 -DMACHINE=0x14c
#         -DMAGIC=010b -DOPTIONAL_HEADER=PE32 -DWINDOWS_VERSION=6.0 -P check_dll.cmake
# FORMAT is objdump's name for the file format (pei-x86-64 for x64), MACHINE
# the COFF header's Machine field; WINDOWS_VERSION is the OS and subsystem
# version the headers must claim. -DSTRIPPED=ON for a DLL without its symbol
# table (the release's): the stack protector's own failure path then has no
# name to find, and the built DLL's check stands for it.
cmake_minimum_required(VERSION 3.25)
set(errors "")
foreach(parameter DLL OBJDUMP FORMAT MACHINE MAGIC OPTIONAL_HEADER WINDOWS_VERSION)
    if(NOT DEFINED ${parameter})
        message(FATAL_ERROR "check_dll.cmake needs -D${parameter}=...")
    endif()
endforeach()

cmake_path(GET DLL FILENAME name)
if(NOT name STREQUAL "Quendralasvimotek.dll")
    list(APPEND errors "file is named ${name}")
endif()

execute_process(COMMAND ${OBJDUMP} -f -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()

string(REPLACE "+" "\\+" optional_header_re "${OPTIONAL_HEADER}")
if(NOT dump MATCHES "file format ${FORMAT}\n")
    list(APPEND errors "not a ${FORMAT} file")
endif()
# The COFF header's Machine, after the PE signature that e_lfanew points to.
function(read_le out offset size)
    file(READ "${DLL}" hex OFFSET ${offset} LIMIT ${size} HEX)
    string(REGEX MATCHALL ".." bytes "${hex}")
    list(REVERSE bytes)
    list(JOIN bytes "" hex)
    math(EXPR value "0x${hex}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()
read_le(e_lfanew 60 4)
math(EXPR machine_offset "${e_lfanew} + 4")
read_le(machine ${machine_offset} 2)
math(EXPR want_machine "${MACHINE}")
string(REGEX MATCH "\narchitecture: ([^,\n]+)," _ "${dump}")
set(machine_name "${CMAKE_MATCH_1}")
if(NOT machine EQUAL want_machine)
    list(APPEND errors "machine is ${machine} (${machine_name}), not ${want_machine}")
endif()
if(NOT dump MATCHES "\nMagic[ \t]+${MAGIC}[ \t]+\\(${optional_header_re}\\)\n")
    list(APPEND errors "optional header is not ${OPTIONAL_HEADER} (magic ${MAGIC})")
endif()
string(REGEX MATCH "\nCharacteristics[ \t]+0x([0-9a-fA-F]+)" _ "${dump}")
math(EXPR is_dll "0x${CMAKE_MATCH_1} & 0x2000")
if(is_dll EQUAL 0)
    list(APPEND errors "characteristics 0x${CMAKE_MATCH_1} lack IMAGE_FILE_DLL")
endif()

# The headers claim Windows 6.0 (Vista), the oldest Java 8 supports; the
# linker's default, 4.0, would promise NT 4.
string(REPLACE "." ";" version "${WINDOWS_VERSION}")
list(GET version 0 want_major)
list(GET version 1 want_minor)
foreach(field OSystem Subsystem)
    string(REGEX MATCH "\nMajor${field}Version[ \t]+([0-9]+)\nMinor${field}Version[ \t]+([0-9]+)\n" _ "${dump}")
    if(NOT CMAKE_MATCH_1 STREQUAL want_major OR NOT CMAKE_MATCH_2 STREQUAL want_minor)
        list(APPEND errors "Major/Minor${field}Version is '${CMAKE_MATCH_1}.${CMAKE_MATCH_2}', expected ${WINDOWS_VERSION}")
    endif()
endforeach()

# Exported names: the lines of the name-pointer table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" _ "${dump}")
string(REGEX MATCHALL "\\] [^\n]+" exports "${CMAKE_MATCH_1}")
list(TRANSFORM exports REPLACE "^\\] " "")
if(NOT exports STREQUAL "Java_Pelsamorvique_filterImage")
    list(APPEND errors "exports are [${exports}], expected exactly Java_Pelsamorvique_filterImage")
endif()

# Imports: the system DLLs every Windows since NT has, none of MinGW's
# runtime DLLs, and no universal CRT (Windows 10, or an update before it).
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
if(NOT imports)
    list(APPEND errors "no import table")
endif()
foreach(import IN LISTS imports)
    string(TOLOWER "${import}" lower)
    if(NOT lower MATCHES "^(kernel32|msvcrt)\\.dll$")
        list(APPEND errors "imports ${import}, not KERNEL32.dll or msvcrt.dll")
    endif()
endforeach()

# Imported functions (the "vma  hint  name" lines under each DLL name). Not a
# full catalogue: the ones newer than Vista that MinGW's runtime (winpthreads
# above all, should it come back) takes when built for a later Windows.
string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+  [A-Za-z0-9_]+" functions "${dump}")
list(TRANSFORM functions REPLACE "^\n\t[0-9a-f]+\t +[0-9]+  " "")
set(after_vista
    GetSystemTimePreciseAsFileTime QueryUnbiasedInterruptTime GetActiveProcessorCount
    GetCurrentProcessorNumberEx GetLogicalProcessorInformationEx SetThreadGroupAffinity
    WaitOnAddress WakeByAddressSingle WakeByAddressAll InitializeSynchronizationBarrier
    EnterSynchronizationBarrier CreateFile2 SetThreadDescription GetThreadDescription)
if(NOT functions)
    list(APPEND errors "no imported function names found")
endif()
foreach(function IN LISTS functions)
    if(function IN_LIST after_vista)
        list(APPEND errors "imports ${function}, newer than Windows ${WINDOWS_VERSION}")
    endif()
endforeach()

# Nothing process-wide set up at load: no vectored exception handler (the
# posix thread model's winpthreads added one). dll_host shows the same at
# run time.
foreach(function AddVectoredExceptionHandler AddVectoredContinueHandler SetUnhandledExceptionFilter)
    if(function IN_LIST functions)
        list(APPEND errors "imports ${function}")
    endif()
endforeach()

# Built with the stack protector: its code calls the failure path.
if(NOT STRIPPED)
    execute_process(COMMAND ${OBJDUMP} -d ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d failed on ${DLL}")
    endif()
    if(NOT code MATCHES "call[^\n]*<_*_stack_chk_fail>")
        list(APPEND errors "calls no __stack_chk_fail: built without -fstack-protector-strong")
    endif()
endif()

if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
list(LENGTH functions function_count)
message(STATUS "${name}: ${OPTIONAL_HEADER} ${machine_name} DLL for Windows ${WINDOWS_VERSION}, exports ${exports}, "
               "imports ${function_count} functions from ${imports}")
