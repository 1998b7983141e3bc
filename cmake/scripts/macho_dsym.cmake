# The debug bundle of a release tree's macOS library:
#   cmake -DDSYMUTIL=path -DOBJDUMP=path -DLINKED=library -DSHIPPED=library -DOUTPUT=NAME.dSYM -P macho_dsym.cmake
# LINKED is the library as linked, with the debug map dsymutil follows to the
# object files; SHIPPED the same link stripped by the linker (-s), whose
# sections are the same and whose symbol table and UUID are not (zig derives
# the UUID from the file). The bundle takes SHIPPED's UUID, by which debuggers
# pair it with the library they see.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND ${DSYMUTIL} "${LINKED}" -o "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DSYMUTIL} ${LINKED} failed (${rc})")
endif()
cmake_path(GET LINKED FILENAME name)
set(dwarf "${OUTPUT}/Contents/Resources/DWARF/${name}")

function(uuid_of out file)
    execute_process(COMMAND ${OBJDUMP} --macho --private-headers "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT text MATCHES "\n +uuid ([0-9A-F-]+)\n")
        message(FATAL_ERROR "${OBJDUMP}: no LC_UUID in ${file}")
    endif()
    string(REPLACE "-" "" uuid "${CMAKE_MATCH_1}")
    set(${out} "${uuid}" PARENT_SCOPE)
endfunction()
uuid_of(shipped_uuid "${SHIPPED}")
uuid_of(dwarf_uuid "${dwarf}")

# The 16 bytes of the bundle's LC_UUID (0x1b) are where its UUID is, once.
file(READ "${dwarf}" bytes HEX)
string(TOLOWER "${dwarf_uuid}" dwarf_uuid)
string(FIND "${bytes}" "1b00000018000000${dwarf_uuid}" at)
string(FIND "${bytes}" "1b00000018000000${dwarf_uuid}" last REVERSE)
if(at LESS 0 OR NOT at EQUAL last)
    message(FATAL_ERROR "${dwarf}: its LC_UUID is not found once")
endif()
math(EXPR offset "${at} / 2 + 8")
string(REGEX MATCHALL ".." pairs "${shipped_uuid}")
set(octal "")
foreach(pair IN LISTS pairs)
    math(EXPR value "0x${pair}")
    math(EXPR a "${value} / 64")
    math(EXPR b "${value} / 8 % 8")
    math(EXPR c "${value} % 8")
    string(APPEND octal "\\${a}${b}${c}")
endforeach()
execute_process(COMMAND sh -c "printf '${octal}' | dd of='${dwarf}' bs=1 seek=${offset} conv=notrunc status=none"
    RESULT_VARIABLE rc)
uuid_of(patched "${dwarf}")
if(NOT rc EQUAL 0 OR NOT patched STREQUAL shipped_uuid)
    message(FATAL_ERROR "${dwarf}: could not give it the UUID ${shipped_uuid}")
endif()
