# The library with one byte of its code changed, which the Mach-O host must
# refuse by its page's hash:
#   cmake -DHOST=emulator;host -DLIBRARY=path -DCOPY=path -P changed_page.cmake
cmake_minimum_required(VERSION 3.25)
file(COPY_FILE "${LIBRARY}" "${COPY}")
# A byte of the first code page after the header, flipped in place.
set(offset 4200)
file(READ "${COPY}" hex OFFSET ${offset} LIMIT 1 HEX)
math(EXPR flipped "0x${hex} ^ 1")
math(EXPR a "${flipped} / 64")
math(EXPR b "${flipped} / 8 % 8")
math(EXPR c "${flipped} % 8")
execute_process(COMMAND sh -c "printf '\\${a}${b}${c}' | dd of='${COPY}' bs=1 seek=${offset} conv=notrunc status=none"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not change byte ${offset} of ${COPY}")
endif()
execute_process(COMMAND ${HOST} "${COPY}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "page [0-9]+ \\(bytes ([0-9]+)-([0-9]+)\\) does not match its hash"
        OR offset LESS CMAKE_MATCH_1 OR NOT offset LESS CMAKE_MATCH_2)
    message(FATAL_ERROR "the host ran ${COPY}, byte ${offset} changed after signing, or blamed another page (${rc}):\n${out}")
endif()
message(STATUS "refused: ${out}")
