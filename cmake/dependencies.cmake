# JSON (header-only), tinyxml2 and cpp-httplib as interface targets, so that the
# Windows cross builds can point them at their own builds of the same sources.
find_package(nlohmann_json 3.11 REQUIRED)
add_library(velto_json INTERFACE)
target_link_libraries(velto_json INTERFACE nlohmann_json::nlohmann_json)
add_library(velto::json ALIAS velto_json)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
add_library(velto_xml INTERFACE)
target_link_libraries(velto_xml INTERFACE PkgConfig::TINYXML2)
add_library(velto::xml ALIAS velto_xml)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Threads REQUIRED)
add_library(velto_http INTERFACE)
target_link_libraries(velto_http INTERFACE PkgConfig::HTTPLIB Threads::Threads)
add_library(velto::http ALIAS velto_http)
