# Reads the built DLL with MinGW's objdump, as the Windows loader will see it:
#   cmake -DDLL=path -DOBJDUMP=path -DFORMAT=pei-i386 -DMACHINE=0x14c
#         -DMAGIC=010b -DOPTIONAL_HEADER=PE32 -DWINDOWS_VERSION=6.0 -P check_dll.cmake
# FORMAT is objdump's name for the file format (pei-x86-64 for x64), MACHINE
# the COFF header's Machine field; WINDOWS_VERSION is the OS and subsystem
# version the headers must claim. -DSTRIPPED=ON for a DLL without its symbol
# table (the release's): the stack protector's own failure path then has no
# name to find, and the built DLL's check stands for it.
# ARM64, which MinGW's binutils do not read: -DREADOBJ=llvm-readobj-14 in
# place of OBJDUMP, FORMAT=COFF-ARM64 (its name), and -DPDB=path, the
# program database, whose public symbols stand for the DLL's absent table.
cmake_minimum_required(VERSION 3.25)
set(errors "")
if(READOBJ)
    set(OBJDUMP "${READOBJ}")
endif()
foreach(parameter DLL OBJDUMP FORMAT MACHINE MAGIC OPTIONAL_HEADER WINDOWS_VERSION)
    if(NOT DEFINED ${parameter})
        message(FATAL_ERROR "check_dll.cmake needs -D${parameter}=...")
    endif()
endforeach()

cmake_path(GET DLL FILENAME name)
if(NOT name STREQUAL "Quendralasvimotek.dll")
    list(APPEND errors "file is named ${name}")
endif()

if(READOBJ)
    execute_process(COMMAND ${READOBJ} --file-headers --sections --coff-imports --coff-exports ${DLL}
        OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${READOBJ} failed on ${DLL}")
    endif()
    # In the form objdump gives, for the checks below.
    string(REGEX MATCH "\nFormat: ([^\n]+)\n" _ "${dump}")
    set(format_name "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\n  Magic: 0x([0-9A-Fa-f]+)\n" _ "${dump}")
    string(TOLOWER "0${CMAKE_MATCH_1}" magic)
    string(REGEX MATCH "\n  Characteristics \\[ \\(0x([0-9A-Fa-f]+)\\)" _ "${dump}")
    set(characteristics "${CMAKE_MATCH_1}")
    foreach(field OperatingSystem Subsystem)
        string(REGEX MATCH "\n  Major${field}Version: ([0-9]+)\n  Minor${field}Version: ([0-9]+)\n" _ "${dump}")
        set(${field}_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    endforeach()
    set(OSystem_version "${OperatingSystem_version}")
    string(REGEX MATCHALL "\nExport {\n  Ordinal: [0-9]+\n  Name: [^\n]+" exports "${dump}")
    list(TRANSFORM exports REPLACE "^.*Name: " "")
    string(REGEX MATCHALL "\nImport {\n  Name: [^\n]+" imports "${dump}")
    list(TRANSFORM imports REPLACE "^.*Name: " "")
    string(REGEX MATCHALL "\n  Symbol: [A-Za-z0-9_]+" functions "${dump}")
    list(TRANSFORM functions REPLACE "^\n  Symbol: " "")
    # One element per section table entry (readobj's dump has no semicolons;
    # its brackets, which would keep a list from splitting, go).
    string(REGEX REPLACE "[][]" "" sections "${dump}")
    string(REPLACE "\n  Section {\n" ";" sections "${sections}")
    list(POP_FRONT sections)
else()
    execute_process(COMMAND ${OBJDUMP} -f -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
    endif()
    string(REGEX MATCH "file format ([^\n]+)\n" _ "${dump}")
    set(format_name "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\nMagic[ \t]+([0-9a-f]+)[ \t]+\\(([^)]+)\\)\n" _ "${dump}")
    set(magic "${CMAKE_MATCH_1}")
    if(NOT CMAKE_MATCH_2 STREQUAL OPTIONAL_HEADER)
        set(magic "")
    endif()
    string(REGEX MATCH "\nCharacteristics[ \t]+0x([0-9a-fA-F]+)" _ "${dump}")
    set(characteristics "${CMAKE_MATCH_1}")
    foreach(field OSystem Subsystem)
        string(REGEX MATCH "\nMajor${field}Version[ \t]+([0-9]+)\nMinor${field}Version[ \t]+([0-9]+)\n" _ "${dump}")
        set(${field}_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    endforeach()
    # Exported names: the lines of the name-pointer table.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" _ "${dump}")
    string(REGEX MATCHALL "\\] [^\n]+" exports "${CMAKE_MATCH_1}")
    list(TRANSFORM exports REPLACE "^\\] " "")
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    list(TRANSFORM imports REPLACE "^DLL Name: " "")
    # Imported functions (the "vma  hint  name" lines under each DLL name).
    string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+  [A-Za-z0-9_]+" functions "${dump}")
    list(TRANSFORM functions REPLACE "^\n\t[0-9a-f]+\t +[0-9]+  " "")
    execute_process(COMMAND ${OBJDUMP} -h ${DLL} OUTPUT_VARIABLE section_dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -h failed on ${DLL}")
    endif()
    # objdump's flags line under each section: CODE with no READONLY is writable code.
    string(REGEX MATCHALL "\n +[0-9]+ [^ \n]+ [^\n]*\n +[^\n]*" objdump_sections "${section_dump}")
endif()

if(NOT format_name STREQUAL FORMAT)
    list(APPEND errors "not a ${FORMAT} file (${format_name})")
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
if(NOT machine EQUAL want_machine)
    list(APPEND errors "machine is ${machine} (${format_name}), not ${want_machine}")
endif()
if(NOT magic STREQUAL MAGIC)
    list(APPEND errors "optional header is not ${OPTIONAL_HEADER} (magic ${MAGIC})")
endif()
math(EXPR is_dll "0x${characteristics} & 0x2000")
if(is_dll EQUAL 0)
    list(APPEND errors "characteristics 0x${characteristics} lack IMAGE_FILE_DLL")
endif()

# No section both writable and executable: code the loader maps writable is
# code anyone who writes memory can change.
if(READOBJ)
    foreach(section IN LISTS sections)
        string(REGEX MATCH "Name: ([^ \n]+)" _ "${section}")
        set(section_name "${CMAKE_MATCH_1}")
        string(REGEX MATCH "\n    Characteristics +\\(0x([0-9A-Fa-f]+)" _ "${section}")
        # IMAGE_SCN_MEM_WRITE (bit 31) and IMAGE_SCN_MEM_EXECUTE (bit 29).
        math(EXPR wx "(0x${CMAKE_MATCH_1} >> 29) & 5")
        if(wx EQUAL 5)
            list(APPEND errors "section ${section_name} is both writable and executable")
        endif()
    endforeach()
else()
    foreach(section IN LISTS objdump_sections)
        string(REGEX MATCH "^\n +[0-9]+ ([^ \n]+)" _ "${section}")
        set(section_name "${CMAKE_MATCH_1}")
        if(section MATCHES "CODE" AND NOT section MATCHES "READONLY")
            list(APPEND errors "section ${section_name} is both writable and executable")
        endif()
    endforeach()
endif()

# The headers claim Windows 6.0 (Vista), the oldest Java 8 supports; the
# linker's default, 4.0, would promise NT 4.
foreach(field OSystem Subsystem)
    if(NOT ${field}_version STREQUAL WINDOWS_VERSION)
        list(APPEND errors "Major/Minor${field}Version is '${${field}_version}', expected ${WINDOWS_VERSION}")
    endif()
endforeach()

if(NOT exports STREQUAL "Java_Pelsamorvique_filterImage")
    list(APPEND errors "exports are [${exports}], expected exactly Java_Pelsamorvique_filterImage")
endif()

# Imports: the system DLLs every Windows since NT has, none of MinGW's
# runtime DLLs, and no universal CRT (Windows 10, or an update before it),
# but on ARM64, whose first Windows was 10: its API sets.
if(NOT imports)
    list(APPEND errors "no import table")
endif()
if(READOBJ)
    set(system_dlls "kernel32\\.dll|api-ms-win-crt-[a-z]+-l1-1-0\\.dll")
else()
    set(system_dlls "kernel32\\.dll|msvcrt\\.dll")
endif()
foreach(import IN LISTS imports)
    string(TOLOWER "${import}" lower)
    if(NOT lower MATCHES "^(${system_dlls})$")
        list(APPEND errors "imports ${import}, not a DLL of Windows itself (${system_dlls})")
    endif()
endforeach()

# Not a full catalogue: the functions newer than Vista that MinGW's runtime
# (winpthreads above all, should it come back) takes when built for a later
# Windows.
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

# Built with the stack protector: its code calls the failure path (on ARM64
# linked in, by the program database, which only a call brings).
if(READOBJ AND DEFINED PDB)
    execute_process(COMMAND ${PDBUTIL} dump --publics ${PDB} OUTPUT_VARIABLE publics RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${PDBUTIL} failed on ${PDB}")
    endif()
    if(NOT publics MATCHES "`__stack_chk_fail`")
        list(APPEND errors "links no __stack_chk_fail: built without -fstack-protector-strong")
    endif()
elseif(NOT STRIPPED AND NOT READOBJ)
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
message(STATUS "${name}: ${OPTIONAL_HEADER} ${format_name} DLL for Windows ${WINDOWS_VERSION}, exports ${exports}, "
               "imports ${function_count} functions from ${imports}")
