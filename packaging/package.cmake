# Packs the add-in archive that the platform imports: MANIFEST.XML and
# INFO.XML at its root, beside the binaries the manifest names.
#
#   cmake -DOUTPUT=<zip> -DBINARIES=<file;file;...> -P packaging/package.cmake
#
# A binary goes in under its own name, or under the name after "=" in
# "<file>=<name>": the Linux x86_64 and ARM64 builds are both
# VeltoAddInNative_64.so, and the archive needs them apart.
foreach(var OUTPUT BINARIES)
  if(NOT ${var})
    message(FATAL_ERROR "package: ${var} is not set")
  endif()
endforeach()

get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
set(staging "${OUTPUT}.files")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/MANIFEST.XML" "${CMAKE_CURRENT_LIST_DIR}/INFO.XML"
     DESTINATION "${staging}")

set(names)
foreach(entry ${BINARIES})
  if(entry MATCHES "^(.*)=([^=/]+)$")
    set(binary "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
  else()
    set(binary "${entry}")
    get_filename_component(name "${binary}" NAME)
  endif()
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "package: ${binary} has not been built")
  endif()
  if(EXISTS "${staging}/${name}")
    message(FATAL_ERROR "package: two binaries named ${name}")
  endif()
  file(COPY_FILE "${binary}" "${staging}/${name}")
  list(APPEND names "${name}")
endforeach()

# Every binary the manifest names is in the archive, and nothing else is.
file(READ "${CMAKE_CURRENT_LIST_DIR}/MANIFEST.XML" manifest)
string(REGEX MATCHALL "path=\"[^\"]*\"" paths "${manifest}")
list(TRANSFORM paths REPLACE "path=\"([^\"]*)\"" "\\1")
list(SORT paths)
set(sorted_names ${names})
list(SORT sorted_names)
if(NOT paths STREQUAL sorted_names)
  message(FATAL_ERROR "package: MANIFEST.XML names ${paths}, the binaries are ${sorted_names}")
endif()

file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf "${OUTPUT}" --format=zip MANIFEST.XML INFO.XML ${names}
  WORKING_DIRECTORY "${staging}"
  RESULT_VARIABLE result)
file(REMOVE_RECURSE "${staging}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "package: packing ${OUTPUT} failed")
endif()
message(STATUS "add-in archive: ${OUTPUT}")
