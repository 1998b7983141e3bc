# Writes dist/ from a release tree's jars, POM and debug files:
#   ARTIFACT-VERSION.jar, -sources.jar, -javadoc.jar, .pom, ARTIFACT-demo-VERSION.jar
#   maven/GROUP/ARTIFACT/VERSION/   the POM and the three library jars, each
#                                   with .md5 .sha1 .sha256 .sha512 (the bare digest)
#   maven/GROUP/ARTIFACT/maven-metadata.xml   the versions, for ranges and
#                                   LATEST/RELEASE, with the same checksums
#   debug/PLATFORM/LIBRARY.debug (LIBRARY.dSYM/ for macOS)
#   SHA256SUMS
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${DIST}")
file(MAKE_DIRECTORY "${DIST}")
set(_maven_files)
foreach(_jar IN LISTS JARS)
    cmake_path(GET _jar FILENAME _name)
    file(COPY_FILE "${_jar}" "${DIST}/${_name}")
    if(NOT _name MATCHES "-demo-")
        list(APPEND _maven_files "${_name}")
    endif()
endforeach()
file(COPY_FILE "${POM}" "${DIST}/${ARTIFACT}-${VERSION}.pom")
list(APPEND _maven_files "${ARTIFACT}-${VERSION}.pom")

foreach(_entry IN LISTS DEBUG_FILES)
    string(REGEX MATCH "^([^=]+)=(.+)$" _ "${_entry}")
    cmake_path(GET CMAKE_MATCH_2 FILENAME _name)
    file(MAKE_DIRECTORY "${DIST}/debug/${CMAKE_MATCH_1}")
    if(IS_DIRECTORY "${CMAKE_MATCH_2}")
        # A macOS .dSYM bundle.
        file(COPY "${CMAKE_MATCH_2}" DESTINATION "${DIST}/debug/${CMAKE_MATCH_1}")
    else()
        file(COPY_FILE "${CMAKE_MATCH_2}" "${DIST}/debug/${CMAKE_MATCH_1}/${_name}")
    endif()
endforeach()

string(REPLACE "." "/" _group_path "${GROUP}")
set(_maven "${DIST}/maven/${_group_path}/${ARTIFACT}/${VERSION}")
file(MAKE_DIRECTORY "${_maven}")
function(_write_checksums file)
    foreach(_algorithm IN ITEMS md5 sha1 sha256 sha512)
        string(TOUPPER "${_algorithm}" _upper)
        file(${_upper} "${file}" _digest)
        file(WRITE "${file}.${_algorithm}" "${_digest}")
    endforeach()
endfunction()
foreach(_name IN LISTS _maven_files)
    file(COPY_FILE "${DIST}/${_name}" "${_maven}/${_name}")
    _write_checksums("${_maven}/${_name}")
endforeach()

# Without the artifact's metadata a repository lists no versions, so version
# ranges, LATEST and RELEASE find nothing. Dated by the commit, not the clock.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
string(TIMESTAMP _updated "%Y%m%d%H%M%S" UTC)
set(_metadata "${DIST}/maven/${_group_path}/${ARTIFACT}/maven-metadata.xml")
file(WRITE "${_metadata}" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<metadata>
  <groupId>${GROUP}</groupId>
  <artifactId>${ARTIFACT}</artifactId>
  <versioning>
    <latest>${VERSION}</latest>
    <release>${VERSION}</release>
    <versions>
      <version>${VERSION}</version>
    </versions>
    <lastUpdated>${_updated}</lastUpdated>
  </versioning>
</metadata>
")
_write_checksums("${_metadata}")

# The same mode on any umask, and every file summed.
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT _files)
set(_sums "")
foreach(_file IN LISTS _files)
    file(CHMOD "${DIST}/${_file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(SHA256 "${DIST}/${_file}" _digest)
    string(APPEND _sums "${_digest}  ${_file}\n")
endforeach()
file(WRITE "${DIST}/SHA256SUMS" "${_sums}")
file(CHMOD "${DIST}/SHA256SUMS" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(LENGTH _files _count)
message(STATUS "dist/: ${_count} files and SHA256SUMS for ${ARTIFACT} ${VERSION}")
