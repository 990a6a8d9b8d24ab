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
  # Stress and death tests are slow under sanitizers; the limit only stops a hang.
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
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
