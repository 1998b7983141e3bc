# Reads a built macOS library as macOS's loader of the oldest version it
# claims will see it, with LLVM's Mach-O tools:
#   cmake -DLIBRARY=path -DOBJDUMP=llvm-objdump-14 -DNM=llvm-nm-14 -DCPU_TYPE=0x100000c
#         -DMINIMUM=11.0 -DNOT_INSIDE=path;path -P check_dylib.cmake
# CPU_TYPE is the Mach header's cputype (platforms.tsv's machine), MINIMUM the
# macOS version the target names, NOT_INSIDE the build machine's paths that
# must not appear in the file. The arm64 code signature's page hashes are the
# Mach-O host's and LibraryFile's to check.
cmake_minimum_required(VERSION 3.25)
set(errors "")

function(tool out)
    execute_process(COMMAND ${ARGN} "${LIBRARY}" OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed on ${LIBRARY}: ${err}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A little-endian 32-bit field of the file, as a number.
function(field out offset)
    file(READ "${LIBRARY}" hex OFFSET ${offset} LIMIT 4 HEX)
    string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" hex "${hex}")
    math(EXPR value "${hex}")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

field(magic 0)
field(cputype 4)
field(filetype 12)
math(EXPR want_cputype "${CPU_TYPE}")
if(NOT magic EQUAL 0xFEEDFACF)
    math(EXPR magic "${magic}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND errors "not a 64-bit Mach-O file (magic ${magic})")
endif()
if(NOT cputype EQUAL want_cputype)
    list(APPEND errors "CPU type is ${cputype}, not ${want_cputype}")
endif()
if(NOT filetype EQUAL 6)
    list(APPEND errors "file type ${filetype}, not MH_DYLIB (6)")
endif()

tool(commands ${OBJDUMP} --macho --private-headers)
# Libraries it loads: libSystem alone, never libc++ (nor anything weak,
# re-exported or loaded later).
string(REGEX MATCHALL "cmd LC_(LOAD_DYLIB|LOAD_WEAK_DYLIB|REEXPORT_DYLIB|LAZY_LOAD_DYLIB|LOAD_UPWARD_DYLIB)\n[^\n]*\n +name [^ ]+" loads "${commands}")
list(TRANSFORM loads REPLACE "^.* name " "")
if(NOT loads STREQUAL "/usr/lib/libSystem.B.dylib")
    list(APPEND errors "loads [${loads}], expected only /usr/lib/libSystem.B.dylib")
endif()
string(REGEX MATCH "cmd LC_ID_DYLIB\n[^\n]*\n +name [^ ]+" id "${commands}")
string(REGEX REPLACE "^.* name " "" id "${id}")
if(NOT id STREQUAL "@rpath/libQuendralasvimotek.dylib")
    list(APPEND errors "install name is '${id}', not @rpath/libQuendralasvimotek.dylib")
endif()
# The oldest macOS it loads on, as the target named it.
string(REGEX MATCH "cmd LC_BUILD_VERSION\n[^\n]*\n +platform ([a-z]+)\n[^\n]*\n +minos ([0-9.]+)" _ "${commands}")
set(platform "${CMAKE_MATCH_1}")
set(minos "${CMAKE_MATCH_2}")
if(NOT platform STREQUAL "macos" OR NOT minos VERSION_EQUAL MINIMUM)
    list(APPEND errors "built for '${platform}' ${minos}, not macos ${MINIMUM}")
endif()
# Fixups as every macOS since 10.6 reads them; chained ones only from 12 on,
# where every loader knows them.
if(commands MATCHES "cmd LC_DYLD_CHAINED_FIXUPS")
    if(minos VERSION_LESS 12)
        list(APPEND errors "chained fixups, which macOS ${minos} cannot read")
    endif()
    set(fixups "chained fixups")
elseif(commands MATCHES "cmd LC_DYLD_INFO_ONLY")
    set(fixups "LC_DYLD_INFO_ONLY")
else()
    list(APPEND errors "neither LC_DYLD_INFO_ONLY nor chained fixups")
endif()
# Apple silicon runs only signed code: the linker's ad-hoc signature.
set(signed "unsigned")
if(commands MATCHES "cmd LC_CODE_SIGNATURE")
    set(signed "signed")
elseif(cputype EQUAL 0x100000C)
    list(APPEND errors "no code signature, which arm64 macOS requires")
endif()

# Exports: the JNI function and the two the linker always defines.
tool(nm ${NM} -gU)
string(REGEX MATCHALL "[^ \n]+\n" exports "${nm}")
list(TRANSFORM exports STRIP)
list(SORT exports)
if(NOT exports STREQUAL "_Java_Pelsamorvique_filterImage;___dso_handle;__mh_dylib_header")
    list(APPEND errors "exports [${exports}], expected exactly _Java_Pelsamorvique_filterImage (and __mh_dylib_header, ___dso_handle)")
endif()
tool(undefined ${NM} -u)
string(REGEX MATCHALL "[^ \n]+" imports "${undefined}")
if(NOT "___stack_chk_fail" IN_LIST imports)
    list(APPEND errors "calls no ___stack_chk_fail: built without -fstack-protector-strong")
endif()

# No path of the build machine: the checkout, the build tree, zig's caches.
file(STRINGS "${LIBRARY}" strings)
foreach(path IN LISTS NOT_INSIDE)
    foreach(string IN LISTS strings)
        string(FIND "${string}" "${path}" at)
        if(at GREATER_EQUAL 0)
            list(APPEND errors "holds the path ${path}: '${string}'")
            break()
        endif()
    endforeach()
endforeach()

if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
list(JOIN imports ", " imports)
message(STATUS "${LIBRARY}: cputype ${cputype}, macos ${minos}, loads ${loads}, exports ${exports}, ${fixups}, ${signed}, "
    "imports ${imports}")
