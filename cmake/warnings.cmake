# Warnings are errors on our own targets only, never on the libraries we use.
function(velto_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Werror -Wshadow=local -Wno-missing-field-initializers>
    # GCC 12 at -O2/-O3 reports "const char*" + std::string inside libstdc++ as
    # overlapping memcpy (GCC bug 105329), which breaks every Release build.
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
endfunction()
