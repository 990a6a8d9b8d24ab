# Build-time levers applied to every library and test executable once all folders are added
# (kvt_apply_fast_build() at the end of the top-level CMakeLists.txt):
#
# - Precompiled headers: the standard headers most sources include (cmake/pch/common.h) and, in
#   test executables, the test framework (cmake/pch/test.h). Parsing those headers again in every
#   source was most of the compile time of a typical source. Rather than building the header once
#   for each of some ninety targets, it is built once per set of code-generation options, in a
#   target of its own (kvt_pch_*), and reused by every target with those options; options that
#   change floating-point code (-ffp-contract=off) get their own, as the header's inline functions
#   are compiled with them.
#
# - Unity builds of test executables: a test source is small next to the kit headers it includes,
#   so eight test sources compiled as one unit parse those headers once instead of eight times
#   (about half the test compile time). Names in an anonymous namespace are shared by every source
#   of a unit, so a test source whose helpers could clash keeps them in a namespace of its own
#   (kvt_<folder>_<file>); a source that cannot share a unit says so with
#   SKIP_UNITY_BUILD_INCLUSION.
#
# - Unity builds of libraries that ask for one (property KVT_UNITY_LIBRARY): every library whose
#   sources are many and each include most of the kit's headers (the map view's, the tile
#   services', the overlays', the service layer's, the network's, the engine runtimes' and most
#   platform stand-ins). Their file-local names live in a namespace of their own per file, or are
#   named after their file, as in tests. A source that installs a hook at load keeps an archive
#   member of its own, so a program gets the hook exactly when it uses that source.
#
# - Test executables' own sources compile without optimisation in the Test build type: about half
#   of their compile time went to optimising test bodies, which run once, while the kit's code
#   they call stays at -O1 in its libraries. Sanitizer builds keep -O1, where unoptimised test
#   code would run several times slower under the runtimes' checks. A test executable whose
#   library is mostly templates, instantiated and run in the tests' own units, or whose tests
#   inspect their own frames, keeps -O1 (property KVT_OPTIMIZED_TEST).
#
# Generated schema libraries are already one unit each and keep their own settings (see
# cmake/kvt_schema.cmake: unoptimised in the test build).

option(KVT_FAST_BUILD "Shared precompiled headers for the kit's targets" ON)

function(_kvt_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kvt_targets_in(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The options of `target` that a shared precompiled header must have been built with: its own
# compile options, less warnings, which a header does not carry, and whether a library is
# position-independent (the compiler refuses a header built for other code; a program's code is
# position-independent in its own way, the compiler's default, which the header's host has too).
function(_kvt_pch_options target out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  list(FILTER options EXCLUDE REGEX "^-W")
  get_target_property(type ${target} TYPE)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(pic AND NOT type STREQUAL "EXECUTABLE")
    list(APPEND options KVT_POSITION_INDEPENDENT)
  endif()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# Names the target holding the precompiled `header` built with `options`, making it on first use.
function(_kvt_pch_host header options out)
  get_filename_component(kind ${header} NAME_WE)
  string(MD5 key "${options}")
  string(SUBSTRING ${key} 0 8 key)
  set(host kvt_pch_${kind}_${key})
  if(NOT TARGET ${host})
    set(source ${PROJECT_BINARY_DIR}/kvt_pch_host.cc)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "")
    endif()
    add_library(${host} OBJECT ${source})
    if(KVT_POSITION_INDEPENDENT IN_LIST options)
      list(REMOVE_ITEM options KVT_POSITION_INDEPENDENT)
      set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    # Without the headers' timestamps the header is the same bytes in every checkout, which the
    # compiler cache needs to reuse the objects of the sources compiled with it.
    target_compile_options(${host} PRIVATE ${options} "SHELL:-Xclang -fno-pch-timestamp")
    target_include_directories(${host} PRIVATE ${PROJECT_SOURCE_DIR})
    if(kind STREQUAL "test")
      target_link_libraries(${host} PRIVATE doctest::doctest)
    endif()
    target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

function(kvt_apply_fast_build)
  _kvt_targets_in(${PROJECT_SOURCE_DIR} targets)
  if(NOT KVT_SANITIZE)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(optimized ${target} KVT_OPTIMIZED_TEST)
      if(type STREQUAL "EXECUTABLE" AND target MATCHES "_test$" AND NOT optimized)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Test>:-O0>)
      endif()
    endforeach()
  endif()
  if(NOT KVT_FAST_BUILD)
    return()
  endif()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # A program in C alone (a loader of a library) has no use for C++ headers.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources EXCLUDE REGEX "\\.c$")
    if(NOT sources)
      continue()
    endif()
    get_target_property(generated ${target} KVT_GENERATED_SOURCES)
    if(generated OR target STREQUAL "kvt_testing" OR target STREQUAL "kvt_bench_main" OR
       target STREQUAL "kvt_bench_report")
      continue()
    endif()
    get_target_property(unity_library ${target} KVT_UNITY_LIBRARY)
    if(target MATCHES "_test$" OR unity_library)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    # Only test executables get the test framework's header: in a library it would register
    # test suites that pull the test runner, and its main, into every program linking it.
    if(target MATCHES "_test$")
      set(pch ${PROJECT_SOURCE_DIR}/cmake/pch/test.h)
    else()
      set(pch ${PROJECT_SOURCE_DIR}/cmake/pch/common.h)
    endif()
    _kvt_pch_options(${target} options)
    _kvt_pch_host(${pch} "${options}" host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endforeach()
endfunction()
