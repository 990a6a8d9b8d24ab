# Packs the kit's shader library "KVTShaders.metallib" (the form is in
# platform/metal/library.h): each function's source is abi_common.glsl, its stage's prelude
# (abi_vertex.glsl or abi_fragment.glsl) and its own file, <name>.vert or <name>.frag. GLSL has
# no includes: a line `#include "<file>.glsl"` in a function's file is replaced by that file,
# so that functions of one family share their code.
#
#   cmake -DSOURCE_DIR=<dir> -DFUNCTIONS=<file;file;...> -DOUTPUT=<file> -P pack_library.cmake

file(READ ${SOURCE_DIR}/abi_common.glsl common)
file(READ ${SOURCE_DIR}/abi_vertex.glsl vertex_prelude)
file(READ ${SOURCE_DIR}/abi_fragment.glsl fragment_prelude)
set(library "KVTShaders library 1\n")
foreach(function_file IN LISTS FUNCTIONS)
  get_filename_component(name ${function_file} NAME_WE)
  get_filename_component(extension ${function_file} EXT)
  file(READ ${SOURCE_DIR}/${function_file} body)
  string(REGEX MATCHALL "#include \"[A-Za-z0-9_]+\\.glsl\"" includes "${body}")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "#include \"([A-Za-z0-9_.]+)\"" "\\1" include_file "${include}")
    file(READ ${SOURCE_DIR}/${include_file} include_body)
    string(REPLACE "${include}" "${include_body}" body "${body}")
  endforeach()
  if(extension STREQUAL ".vert")
    set(stage vertex)
    set(source "${common}${vertex_prelude}${body}")
  elseif(extension STREQUAL ".frag")
    set(stage fragment)
    set(source "${common}${fragment_prelude}${body}")
  else()
    message(FATAL_ERROR "${function_file}: a function is a .vert or .frag file")
  endif()
  # In bytes.
  string(LENGTH "${source}" length)
  string(APPEND library "function ${name} ${stage} ${length}\n${source}\n")
endforeach()
file(WRITE ${OUTPUT} "${library}")
