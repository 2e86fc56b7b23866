# Unpacks Debian's source package PACKAGE (upstream sources with Debian's
# patches applied, security fixes included) into SOURCE_DIR. The files that
# `apt-get source` downloads stay in CACHE_DIR, so a later build, for another
# preset or another target, needs no network.
#
#   cmake -DPACKAGE=curl -DCACHE_DIR=<dir> -DSOURCE_DIR=<dir> -P fetch_debian_source.cmake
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

file(GLOB dsc "${CACHE_DIR}/${PACKAGE}_*.dsc")
if(NOT dsc)
  message(STATUS "${PACKAGE}: apt-get source ${PACKAGE}")
  execute_process(
    COMMAND apt-get source --download-only --only-source ${PACKAGE}
    WORKING_DIRECTORY "${CACHE_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}\n${PACKAGE}: `apt-get source` failed; scripts/bootstrap "
                        "enables the deb-src entries and installs dpkg-dev")
  endif()
  file(GLOB dsc "${CACHE_DIR}/${PACKAGE}_*.dsc")
endif()
list(LENGTH dsc count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${PACKAGE}: expected one source package in ${CACHE_DIR}, found: ${dsc}")
endif()

# dpkg-source unpacks into a directory that must not exist yet.
set(unpacking "${SOURCE_DIR}.unpacking")
file(REMOVE_RECURSE "${unpacking}")
execute_process(
  COMMAND dpkg-source -x "${dsc}" "${unpacking}"
  WORKING_DIRECTORY "${CACHE_DIR}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${output}\n${PACKAGE}: dpkg-source -x ${dsc} failed")
endif()
file(REMOVE_RECURSE "${SOURCE_DIR}")
file(RENAME "${unpacking}" "${SOURCE_DIR}")
get_filename_component(dsc_name "${dsc}" NAME)
file(WRITE "${marker}" "${dsc_name}\n")
message(STATUS "${PACKAGE}: unpacked ${dsc_name}")
