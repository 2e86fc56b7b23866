# Warnings are errors on our own targets only, never on the libraries we use.
function(velto_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wno-missing-field-initializers>
    # A local that hides another local: GCC's warning (clang, in the fuzz build,
    # has none by that name; the GCC builds hold the code to it).
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>
    # GCC 12 at -O2/-O3 reports "const char*" + std::string inside libstdc++ as
    # overlapping memcpy (GCC bug 105329), which breaks every Release build.
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
endfunction()
