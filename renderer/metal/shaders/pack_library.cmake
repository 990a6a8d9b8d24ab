# Packs a shader library such as the kit's "KVTShaders.metallib" (the form is in
# platform/metal/library.h): each function's source is abi_common.glsl, its stage's prelude
# (abi_vertex.glsl or abi_fragment.glsl) and its own file, <name>.vert or <name>.frag. GLSL has
# no includes: a line `#include "<file>.glsl"` in a function's file is replaced by that file,
# so that functions of one family share their code. The preludes come from PRELUDE_DIR when it
# is given (another library keeping this one's argument layout), else from SOURCE_DIR.
#
#   cmake -DSOURCE_DIR=<dir> [-DPRELUDE_DIR=<dir>] -DFUNCTIONS=<file;file;...> -DOUTPUT=<file>
#         -P pack_library.cmake

if(NOT PRELUDE_DIR)
  set(PRELUDE_DIR ${SOURCE_DIR})
endif()
file(READ ${PRELUDE_DIR}/abi_common.glsl common)
file(READ ${PRELUDE_DIR}/abi_vertex.glsl vertex_prelude)
file(READ ${PRELUDE_DIR}/abi_fragment.glsl fragment_prelude)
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
