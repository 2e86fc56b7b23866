# Writes the workbench page's files into a C++ source, byte for byte, so that
# the simulator carries its page inside.
#   cmake -DBASE=<ui folder> -DNAMES=<a;b;c> -DOUTPUT=<file.cpp> -P embed_assets.cmake
set(source "// Generated from tools/register-sim/ui by embed_assets.cmake; do not edit.\n")
string(APPEND source "#include \"ui_assets.h\"\n\nnamespace sim {\n\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(name IN LISTS NAMES)
  file(READ "${BASE}/${name}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
         "\\1\n" bytes "${bytes}")
  string(APPEND source "const unsigned char asset${index}[] = {\n${bytes}0x00};\n\n")
  string(APPEND table "    {\"${name}\", asset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "}  // namespace\n\nconst UiAsset kUiAssets[] = {\n${table}};\n")
string(APPEND source "const std::size_t kUiAssetCount = ${index};\n\n}  // namespace sim\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
