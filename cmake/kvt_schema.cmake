# kvt_schema_library(<target> SCHEMAS <file>... [IMPORT_DIRS <dir>...])
#
# Turns schema files into a library target. The schema compiler reads each file and everything it
# imports, searching IMPORT_DIRS in order (default: the repository root, so imports are written
# like includes: import "schemas/labeler/label.schema";). Any problem in a schema fails the build
# with "path:line:column: message". Outputs go to the build tree and are remade only when a schema
# that was read (imports included, through a depfile) or the compiler itself changes.
#
# Until the C++ emitter lands, the output is the checked intermediate representation
# (<target>.ir.json) and the target is an interface library that depends on the check; code
# generated later goes into the same folder, which is on the target's include path.

find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

set(KVT_SCHEMAC ${CMAKE_CURRENT_LIST_DIR}/../tools/schemac/schemac.py)
cmake_path(NORMAL_PATH KVT_SCHEMAC)
file(GLOB_RECURSE KVT_SCHEMAC_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/../tools/schemac/compiler/*.py)

function(kvt_schema_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SCHEMAS;IMPORT_DIRS")
  if(NOT arg_SCHEMAS)
    message(FATAL_ERROR "kvt_schema_library(${target}): no SCHEMAS given")
  endif()
  if(NOT arg_IMPORT_DIRS)
    set(arg_IMPORT_DIRS ${PROJECT_SOURCE_DIR})
  endif()

  set(schemas)
  foreach(schema IN LISTS arg_SCHEMAS)
    get_filename_component(schema ${schema} ABSOLUTE)
    list(APPEND schemas ${schema})
  endforeach()
  set(import_args)
  foreach(dir IN LISTS arg_IMPORT_DIRS)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND import_args -I ${dir})
  endforeach()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(ir ${out_dir}/${target}.ir.json)
  add_custom_command(
    OUTPUT ${ir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${Python3_EXECUTABLE} ${KVT_SCHEMAC} ${import_args} --dump-ir -o ${ir}
            --depfile ${ir}.d ${schemas}
    DEPENDS ${schemas} ${KVT_SCHEMAC} ${KVT_SCHEMAC_SOURCES}
    DEPFILE ${ir}.d
    COMMENT "Checking schemas of ${target}"
    VERBATIM)
  add_custom_target(${target}_check ALL DEPENDS ${ir})

  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${out_dir})
  add_dependencies(${target} ${target}_check)
endfunction()
