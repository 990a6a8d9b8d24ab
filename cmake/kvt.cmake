# kvt_test_environment(<test>): in sanitizer builds, points the test's sanitizer runtimes at the
# symbolizer, keeping whatever options the caller's environment sets. Under the thread sanitizer
# the software GL driver rasterises on the calling thread: its worker threads synchronise in
# uninstrumented code, which the sanitizer reports as races inside the driver. cmake/tsan.supp
# and cmake/lsan.supp exempt, each with its reason, what uninstrumented system libraries do out
# of the sanitizers' sight.
function(kvt_test_environment test)
  if(KVT_SANITIZE MATCHES "thread")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:0"
      "TSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  if(KVT_SANITIZE MATCHES "address")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp"
      "LSAN_OPTIONS=string_append::print_suppressions=0")
  endif()
  if(KVT_SYMBOLIZER_PATH)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_append::external_symbolizer_path=${KVT_SYMBOLIZER_PATH}"
      "UBSAN_OPTIONS=string_append::external_symbolizer_path=${KVT_SYMBOLIZER_PATH}"
      "TSAN_OPTIONS=string_append::external_symbolizer_path=${KVT_SYMBOLIZER_PATH}")
  endif()
endfunction()

# kvt_library(<name>): a static library kvt_<name> with its own test executable
# kvt_<name>_test, registered with CTest as <name>. Used directly where a folder holds several
# libraries (one per platform interface: kvt_library(platform_dispatch) in platform/dispatch/).
function(kvt_library name)
  add_library(kvt_${name} STATIC)
  target_include_directories(kvt_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kvt_${name} PUBLIC Threads::Threads)

  add_executable(kvt_${name}_test)
  target_link_libraries(kvt_${name}_test PRIVATE kvt_${name} kvt_testing)
  add_test(NAME ${name} COMMAND kvt_${name}_test)
  # Stress and death tests are slow under sanitizers; the limit only stops a hang. Either
  # checker makes the map view's programs take over 1,000 s on a busy machine.
  if(KVT_SANITIZE)
    set_tests_properties(${name} PROPERTIES TIMEOUT 2400)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
  endif()
  kvt_test_environment(${name})
endfunction()

# The kit's objects of static storage are never destroyed: a host may end the process at any
# moment, from any thread, and its own static destructors and exit handlers may still call the
# kit after the kit's statics would have gone (platform/foundation/process_exit.h). Every library
# a host links (kvt_kit's closure, known once every folder is added) compiles without static
# destructors; an object whose destructor must run says so ([[clang::always_destroy]]). Before
# the precompiled headers are chosen, which follow each target's options.
function(kvt_kit_without_static_destructors)
  _kvt_link_closure(kvt_kit)
  foreach(archive IN LISTS kvt_closure_archives)
    target_compile_options(${archive} PRIVATE -fno-c++-static-destructors)
  endforeach()
endfunction()

# Every library a host links is position-independent, so that a host may link the kit into a
# shared library or plugin of its own, not only into a program. Its thread-local variables keep
# the compiler's model for such code (general dynamic): a library loaded with dlopen finds room
# for them however many the kit has (some 20 KB), where the models of a program would need the
# little static room the C library keeps for late-loaded libraries and can fail to load. Each
# access is a call of the C library's, around which the caller keeps nothing in the registers
# that call may change: hot loops keep thread-local variables out of their way (the message
# arena knows its first thread without one). Not TLS descriptors, whose call keeps every
# register: the C library of our platform (2.36) loses vector registers in the descriptor's
# first call on each thread of a library loaded at run time. A program that links the kit gets
# the program's models back from the linker. Before the precompiled headers are chosen, which
# must be built position-independent for these libraries too.
function(kvt_kit_position_independent)
  _kvt_link_closure(kvt_kit)
  set_target_properties(${kvt_closure_archives} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# A shared library that links the kit exports nothing that the kit's archive defines: the kit's
# definitions are hidden, so they stay inside each library that holds a copy of the kit. Two
# such libraries in one process then never bind to each other's copy, loaded locally or globally
# (a copy's registries, singletons and threads are its own), and the compiler reaches the kit's
# own code directly, with no indirection for code that a definition elsewhere could replace.
# What must be seen from outside says so itself (the GL driver's unwind registration,
# platform/gles/jit_frame_registration.h). A program that links the kit exports nothing of it
# either way. Like the options above, before the precompiled headers are chosen.
function(kvt_kit_symbols_hidden)
  _kvt_link_closure(kvt_kit)
  foreach(archive IN LISTS kvt_closure_archives)
    target_compile_options(${archive} PRIVATE -fvisibility=hidden
                           $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  endforeach()
endfunction()

# One static library per top-level folder, named kvt_<folder>. Subfolders add their sources
# with target_sources(kvt_<folder> ...) and their tests with target_sources(kvt_<folder>_test ...).
function(kvt_folder_library name)
  kvt_library(${name})
endfunction()

# kvt_bench(<folder> <sources>...): adds benchmark sources to kvt_<folder>_bench, built only
# with KVT_BENCH=ON (make bench) and never run by CI.
function(kvt_bench name)
  if(NOT KVT_BENCH)
    return()
  endif()
  if(NOT TARGET kvt_${name}_bench)
    add_executable(kvt_${name}_bench)
    target_link_libraries(kvt_${name}_bench PRIVATE kvt_${name} kvt_bench_main)
    # Beside the folder's test executable, where `make bench` looks for it, whichever
    # subfolder first added sources.
    set_target_properties(kvt_${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR}/${name})
  endif()
  target_sources(kvt_${name}_bench PRIVATE ${ARGN})
endfunction()

# kvt_fuzzer(<target> SOURCES ... LIBRARIES ...): a fuzz target for `make fuzz`, built only with
# KVT_FUZZ=ON and written to the build's root, where the Makefile runs it.
function(kvt_fuzzer target)
  if(NOT KVT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 FUZZER "" "" "SOURCES;LIBRARIES")
  # The toolchain's fuzzing engine is built against the GNU C++ library; its symbols live in
  # another namespace than the kit's, so both libraries link side by side. Named by file: with
  # libc++ selected, -lstdc++ does not reach it.
  find_file(KVT_GNU_CXX_LIBRARY libstdc++.so.6
            PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib64 /usr/lib REQUIRED)
  add_executable(${target} ${FUZZER_SOURCES})
  target_link_libraries(${target} PRIVATE ${FUZZER_LIBRARIES} ${KVT_GNU_CXX_LIBRARY})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# kvt_bundle_beside(<target>): copies the kit's resource bundle beside the target's program, where
# the services look for it as a host's would (the bundle is packed first). Programs of one folder
# share one copy step: two steps copying into one folder at once fail each other.
function(kvt_bundle_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${dir})
  string(MAKE_C_IDENTIFIER "kvt_bundle_into_${folder}" copy)
  if(NOT TARGET ${copy})
    add_custom_target(${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/Velmora.bundle
              ${dir}/Velmora.bundle
      VERBATIM)
    add_dependencies(${copy} kvt_sdk_resource_bundle)
  endif()
  add_dependencies(${target} ${copy})
endfunction()
