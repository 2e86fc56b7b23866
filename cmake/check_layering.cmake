# Every include of src/ points down the house, never up:
#   (runtime ->) platform -> records -> formats -> transport -> host methods -> component
# platform: the platform's declarations, the host values and the text; records:
# settings, sessions, the call, log and last error; formats: the documents read
# and written, the register's answers, the bounded parsers; transport: HTTP;
# host methods: driver, operations, receipts, marking, side by side, none
# including another's headers. Only component/ (and platform/, which declares
# them) knows the host's types: below the method table, arguments and results
# are plain C++ values.
# Run as a test: cmake -DSOURCE_DIR=<src> -P check_layering.cmake
# runtime: what a Zig build needs of an old glibc, beneath everything else
set(rank_runtime 0)
set(rank_platform 0)
set(rank_records 1)
set(rank_formats 2)
set(rank_transport 3)
set(rank_driver 4)
set(rank_operations 4)
set(rank_receipts 4)
set(rank_marking 4)
set(rank_component 5)
set(host_method_rank 4)

# A fault for the first line of ${source} that matches `pattern`.
function(forbid pattern what)
  file(STRINGS ${SOURCE_DIR}/${source} matches REGEX "${pattern}")
  if(matches)
    list(GET matches 0 first)
    set(faults "${faults}\n  ${source}: ${what}: ${first}" PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp
     ${SOURCE_DIR}/*.c)
set(faults "")
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED rank_${folder})
    string(APPEND faults "\n  ${source}: folder '${folder}' has no place in the house")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^#include \"[^/\"]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" target "${line}")
    if(NOT DEFINED rank_${target})
      string(APPEND faults "\n  ${source}: includes unknown folder '${target}'")
    elseif(rank_${target} GREATER rank_${folder})
      string(APPEND faults "\n  ${source}: ${line} points up")
    elseif(rank_${folder} EQUAL host_method_rank AND rank_${target} EQUAL host_method_rank
           AND NOT target STREQUAL folder)
      string(APPEND faults "\n  ${source}: ${line} points sideways")
    endif()
  endforeach()
  if(NOT folder STREQUAL "component" AND NOT folder STREQUAL "platform")
    forbid("tVariant|IMemoryManager|#include \"platform/(host_values|native_api)\\.h\""
           "knows the host's types")
  endif()
  # The x86 Windows build has a 64-bit time_t, and MinGW's threads library reads
  # a 32-bit timespec: there a pause or a timed wait of the C++ library is wrong
  # (one of 400 ms takes none). Time limits go to curl, which keeps its own.
  forbid("sleep_for|sleep_until|wait_for|wait_until|try_lock_for|try_lock_until"
         "a timed wait, wrong in the x86 Windows build")
endforeach()
if(faults)
  message(FATAL_ERROR "the layering does not hold:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "layering holds for ${count} files")
