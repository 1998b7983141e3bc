# Writes the jar's native/platforms.txt from the libraries as packed: one line
# per library, in the order of their folders, with its SHA-256 and its path
# below native/ as sha256sum writes them, so that the loader can tell the copy
# it made from a damaged one (and sha256sum -c checks an unpacked jar).
#   cmake -DLIST=file -DOUTPUT=file -P write_platforms.cmake
# Each line of LIST: "ENTRY<TAB>path", ENTRY the library's name in the jar
# (native/PLATFORM/FILE).
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${LIST}" _lines)
list(SORT _lines)
set(_text "")
foreach(_line IN LISTS _lines)
    string(REPLACE "\t" ";" _fields "${_line}")
    list(GET _fields 0 _entry)
    list(GET _fields 1 _path)
    file(SHA256 "${_path}" _digest)
    string(REGEX REPLACE "^native/" "" _name "${_entry}")
    string(APPEND _text "${_digest}  ${_name}\n")
endforeach()
file(WRITE "${OUTPUT}" "${_text}")
