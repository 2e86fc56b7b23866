# Unpacks Debian's source package PACKAGE (upstream sources with Debian's
# patches applied, security fixes included) into SOURCE_DIR. The files that
# `apt-get source` downloads stay in CACHE_DIR, so a later build, for another
# preset or another target, needs no network.
#
#   cmake -DPACKAGE=curl -DCACHE_DIR=<dir> -DSOURCE_DIR=<dir> -P fetch_debian_source.cmake
#
# With -DUPSTREAM_FALLBACK=ON, a package whose Debian part (debian.tar.*) the
# archive does not hand out is unpacked from its upstream tarball alone, once
# that tarball's SHA-256 matches the one the .dsc names. Only for a package
# whose Debian patches touch nothing we build; never for curl or tinyxml2,
# which ship inside the add-in with Debian's security fixes.
foreach(var PACKAGE CACHE_DIR SOURCE_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "fetch_debian_source: ${var} is not set")
  endif()
endforeach()

set(marker "${SOURCE_DIR}/.velto-unpacked")
if(EXISTS "${marker}")
  return()
endif()

file(MAKE_DIRECTORY "${CACHE_DIR}")
# Builds of several targets may share the cache and run at the same time.
file(LOCK "${CACHE_DIR}/${PACKAGE}.lock" GUARD PROCESS TIMEOUT 1800)
if(EXISTS "${marker}")
  return()
endif()

# The files the source package is made of, by name and SHA-256, from its .dsc.
function(dsc_files dsc out_names out_sums)
  file(STRINGS "${dsc}" lines)
  set(names)
  set(sums)
  set(inside OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Checksums-Sha256:")
      set(inside ON)
    elseif(inside AND line MATCHES "^ ([0-9a-f]+) [0-9]+ (.+)$")
      list(APPEND sums "${CMAKE_MATCH_1}")
      list(APPEND names "${CMAKE_MATCH_2}")
    else()
      set(inside OFF)
    endif()
  endforeach()
  set(${out_names} "${names}" PARENT_SCOPE)
  set(${out_sums} "${sums}" PARENT_SCOPE)
endfunction()

function(missing_files dsc out)
  dsc_files("${dsc}" names sums)
  set(missing)
  foreach(name IN LISTS names)
    if(NOT EXISTS "${CACHE_DIR}/${name}")
      list(APPEND missing "${name}")
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

file(GLOB dsc "${CACHE_DIR}/${PACKAGE}_*.dsc")
set(missing)
if(dsc)
  missing_files("${dsc}" missing)
endif()
if(NOT dsc OR missing)
  message(STATUS "${PACKAGE}: apt-get source ${PACKAGE}")
  execute_process(
    COMMAND apt-get source --download-only --only-source ${PACKAGE}
    WORKING_DIRECTORY "${CACHE_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  file(GLOB dsc "${CACHE_DIR}/${PACKAGE}_*.dsc")
  if(NOT result EQUAL 0 AND (NOT UPSTREAM_FALLBACK OR NOT dsc))
    message(FATAL_ERROR "${output}\n${PACKAGE}: `apt-get source` failed; scripts/bootstrap "
                        "enables the deb-src entries and installs dpkg-dev")
  endif()
endif()
list(LENGTH dsc count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${PACKAGE}: expected one source package in ${CACHE_DIR}, found: ${dsc}")
endif()
missing_files("${dsc}" missing)

# dpkg-source unpacks into a directory that must not exist yet.
set(unpacking "${SOURCE_DIR}.unpacking")
file(REMOVE_RECURSE "${unpacking}")
set(how "")
if(NOT missing)
  execute_process(
    COMMAND dpkg-source -x "${dsc}" "${unpacking}"
    WORKING_DIRECTORY "${CACHE_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}\n${PACKAGE}: dpkg-source -x ${dsc} failed")
  endif()
elseif(UPSTREAM_FALLBACK)
  # Only the Debian part may be missing: the upstream tarball must be there,
  # and be the one the .dsc names.
  dsc_files("${dsc}" names sums)
  set(upstream)
  foreach(name sum IN ZIP_LISTS names sums)
    if(name MATCHES "\\.orig\\.tar\\.[a-z0-9]+$")
      set(upstream "${name}")
      set(upstream_sum "${sum}")
    endif()
  endforeach()
  if(NOT upstream OR NOT EXISTS "${CACHE_DIR}/${upstream}")
    message(FATAL_ERROR "${PACKAGE}: the archive handed out neither the Debian part nor the "
                        "upstream tarball (missing: ${missing})")
  endif()
  file(SHA256 "${CACHE_DIR}/${upstream}" actual)
  if(NOT actual STREQUAL upstream_sum)
    message(FATAL_ERROR "${PACKAGE}: ${upstream} has SHA-256 ${actual}, the .dsc says ${upstream_sum}")
  endif()
  message(WARNING "${PACKAGE}: the archive does not hand out ${missing}; "
                  "unpacking the upstream tarball ${upstream} without Debian's changes")
  file(MAKE_DIRECTORY "${unpacking}.tar")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar xf "${CACHE_DIR}/${upstream}"
    WORKING_DIRECTORY "${unpacking}.tar"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  file(GLOB top LIST_DIRECTORIES true "${unpacking}.tar/*")
  list(LENGTH top top_count)
  if(NOT result EQUAL 0 OR NOT top_count EQUAL 1 OR NOT IS_DIRECTORY "${top}")
    message(FATAL_ERROR "${output}\n${PACKAGE}: cannot unpack ${upstream} (one folder expected)")
  endif()
  file(RENAME "${top}" "${unpacking}")
  file(REMOVE_RECURSE "${unpacking}.tar")
  set(how " (upstream tarball only: the archive lacks ${missing})")
else()
  message(FATAL_ERROR "${PACKAGE}: the archive did not hand out ${missing}")
endif()
file(REMOVE_RECURSE "${SOURCE_DIR}")
file(RENAME "${unpacking}" "${SOURCE_DIR}")
get_filename_component(dsc_name "${dsc}" NAME)
file(WRITE "${marker}" "${dsc_name}${how}\n")
message(STATUS "${PACKAGE}: unpacked ${dsc_name}${how}")
