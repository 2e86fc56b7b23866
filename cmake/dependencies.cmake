# The libraries the driver uses, as interface targets (velto::json, velto::xml,
# velto::http), so that every build of a target links the same ones.
#
# curl and tinyxml2 ship inside the add-in: cmake/deps builds them from
# Debian's source packages, static, with our flags, once per target: the
# presets of one target (dev, asan, release) share the build in
# ${VELTO_DEPS_DIR}/<target>, and every target shares the downloaded sources in
# ${VELTO_DEPS_DIR}/sources, so a second build needs no network. A cross build
# hands its CMAKE_TOOLCHAIN_FILE through to the libraries' own CMake builds.
set(VELTO_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH
    "Where the libraries built from Debian's sources and their sources are kept")

function(velto_build_dependencies out_prefix)
  set(key "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_CXX_COMPILER_ID}")
  if(VELTO_ZIG_TARGET)
    # Zig's clang is not the fuzz build's, and links another C library.
    set(key "${CMAKE_SYSTEM_NAME}-zig-${VELTO_ZIG_TARGET}")
  endif()
  string(TOLOWER "${key}" key)
  set(root "${VELTO_DEPS_DIR}/${key}")
  set(recipe "${CMAKE_SOURCE_DIR}/cmake/deps")

  set(args -S "${recipe}" -B "${root}/build" -G "${CMAKE_GENERATOR}"
           "-DVELTO_DEPS_PREFIX=${root}/install" "-DVELTO_DEPS_SOURCES=${VELTO_DEPS_DIR}/sources")
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
  else()
    list(APPEND args "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
                     "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")
  endif()

  # Presets configured at the same time wait for each other here.
  file(MAKE_DIRECTORY "${root}")
  file(LOCK "${root}/.lock" GUARD FUNCTION TIMEOUT 3600)
  message(STATUS "Libraries from Debian's sources: ${root}")
  foreach(step configure build)
    if(step STREQUAL configure)
      set(command ${CMAKE_COMMAND} ${args})
    else()
      set(command ${CMAKE_COMMAND} --build "${root}/build")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE result
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(WRITE "${root}/${step}.log" "${output}")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${output}\nbuilding the libraries failed at ${step}; "
                          "log: ${root}/${step}.log")
    endif()
  endforeach()
  # A change of the recipe builds them again.
  file(GLOB recipe_files "${recipe}/*")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${recipe_files})
  set(${out_prefix} "${root}/install" PARENT_SCOPE)
endfunction()

velto_build_dependencies(VELTO_DEPS_PREFIX)

# Only our builds, never a copy installed on the build machine.
find_package(CURL 7.88 CONFIG REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
             PATHS "${VELTO_DEPS_PREFIX}/lib/cmake/CURL")
find_package(tinyxml2 9 CONFIG REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
             PATHS "${VELTO_DEPS_PREFIX}/lib/cmake/tinyxml2")
# Its export asks for the library's debug checks in a Debug consumer; the
# library itself was built without them, and its header must agree with it.
set_property(TARGET tinyxml2::tinyxml2 PROPERTY INTERFACE_COMPILE_DEFINITIONS "")

# nlohmann's headers are the build machine's package, for every target. Its
# folder (/usr/include) also holds the build machine's C library, which a cross
# compiler must never see: a cross build takes a copy of nlohmann's folder alone.
find_package(nlohmann_json 3.11 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
if(CMAKE_CROSSCOMPILING)
  get_target_property(json_headers nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  list(GET json_headers 0 json_headers)
  file(COPY "${json_headers}/nlohmann" DESTINATION "${VELTO_DEPS_PREFIX}/json/include")
  set_property(TARGET nlohmann_json::nlohmann_json PROPERTY
               INTERFACE_INCLUDE_DIRECTORIES "${VELTO_DEPS_PREFIX}/json/include")
endif()
add_library(velto_json INTERFACE)
target_link_libraries(velto_json INTERFACE nlohmann_json::nlohmann_json)
add_library(velto::json ALIAS velto_json)

add_library(velto_xml INTERFACE)
target_link_libraries(velto_xml INTERFACE tinyxml2::tinyxml2)
add_library(velto::xml ALIAS velto_xml)

add_library(velto_http INTERFACE)
target_link_libraries(velto_http INTERFACE CURL::libcurl)
add_library(velto::http ALIAS velto_http)

# The simulator and the tests' fake register serve HTTP with cpp-httplib; none
# of it goes into the add-in. A native build takes Debian's package; a cross
# build takes the single-header form from Debian's source package (as curl and
# tinyxml2 come), whose header carries the whole library. So does the
# ThreadSanitizer build: the package's shared library is not instrumented, the
# sanitizer would see its copies but not its locks, and report races that are not.
if(VELTO_BUILD_TESTS OR VELTO_BUILD_TOOLS)
  find_package(Threads REQUIRED)
  add_library(velto_http_server INTERFACE)
  if(CMAKE_CROSSCOMPILING OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    set(httplib_source "${VELTO_DEPS_DIR}/sources/cpp-httplib")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -DPACKAGE=cpp-httplib "-DCACHE_DIR=${VELTO_DEPS_DIR}/sources"
              "-DSOURCE_DIR=${httplib_source}"
              -P "${CMAKE_SOURCE_DIR}/cmake/deps/fetch_debian_source.cmake"
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT EXISTS "${httplib_source}/httplib.h")
      message(FATAL_ERROR "cpp-httplib: no httplib.h from Debian's source package")
    endif()
    # Only the header: the source folder holds other files a compiler must not see.
    file(COPY "${httplib_source}/httplib.h" DESTINATION "${VELTO_DEPS_PREFIX}/httplib/include")
    target_include_directories(velto_http_server SYSTEM INTERFACE
                               "${VELTO_DEPS_PREFIX}/httplib/include")
    target_link_libraries(velto_http_server INTERFACE Threads::Threads)
    if(WIN32)
      target_link_libraries(velto_http_server INTERFACE ws2_32 crypt32)
    endif()
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    target_link_libraries(velto_http_server INTERFACE PkgConfig::HTTPLIB Threads::Threads)
  endif()
  add_library(velto::http_server ALIAS velto_http_server)
endif()

# libqrencode, for the simulator's QR codes, comes from cmake/deps for every
# target too (the recipe builds it beside curl and tinyxml2), static: the
# Windows simulator needs no DLL of it, and no build needs the package.
if(VELTO_BUILD_TOOLS)
  find_path(QRENCODE_INCLUDE_DIR qrencode.h REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            PATHS "${VELTO_DEPS_PREFIX}/include")
  find_library(QRENCODE_LIBRARY NAMES qrencode REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
               PATHS "${VELTO_DEPS_PREFIX}/lib")
  add_library(velto_qrencode INTERFACE)
  target_include_directories(velto_qrencode SYSTEM INTERFACE "${QRENCODE_INCLUDE_DIR}")
  target_link_libraries(velto_qrencode INTERFACE "${QRENCODE_LIBRARY}" Threads::Threads)
  add_library(velto::qrencode ALIAS velto_qrencode)
endif()
