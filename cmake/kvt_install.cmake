# The installed kit: `cmake --install <build> --prefix P` writes
#
#   P/lib/libkvt_kit.a                          every folder library kvt_kit links, in one archive
#   P/include/KVTKit/KVTKit.h                   the one header a host includes
#   P/include/KVTKit/...                        every kit header it reaches, under its path in the
#                                               tree (generated schema headers among them)
#   P/share/kvt/Velmora.bundle                  the resource bundle
#   P/lib/cmake/KVTKit/KVTKitConfig.cmake       find_package(KVTKit CONFIG) -> KVTKit::kit
#
# Everything here is derived from kvt_kit's link closure once every folder has been added
# (kvt_install_kit() is deferred to the end of the top-level directory): the archives to merge,
# the system libraries and how the package finds them again, the linker options that must
# travel with the archives (the base runtime's --undefined symbols) and the public compile
# definitions. A system library the table below does not know stops the configuration, so a
# new dependency cannot silently leave the package unlinkable.

# How the installed package finds each imported target the kit links (a macro: the rules are
# made in the top-level directory's scope, not in the one that included this file).
macro(_kvt_dependency_table)
  set(_kvt_dependency_Threads::Threads "find_dependency(Threads)")
  set(_kvt_dependency_ZLIB::ZLIB "find_dependency(ZLIB)")
  set(_kvt_dependency_SQLite::SQLite3 "find_dependency(SQLite3)")
  set(_kvt_dependency_CURL::libcurl "find_dependency(CURL)")
  set(_kvt_dependency_OpenSSL::SSL "find_dependency(OpenSSL 3 COMPONENTS SSL Crypto)")
  set(_kvt_dependency_OpenSSL::Crypto "find_dependency(OpenSSL 3 COMPONENTS SSL Crypto)")
  set(_kvt_dependency_ICU::uc "find_dependency(ICU COMPONENTS uc i18n)")
  set(_kvt_dependency_ICU::i18n "find_dependency(ICU COMPONENTS uc i18n)")
  set(_kvt_dependency_ICU::data "find_dependency(ICU COMPONENTS uc i18n)")
  # pkg-config modules: the package makes the same imported targets under the same names.
  set(_kvt_pkgconfig_PkgConfig::KVT_FREETYPE freetype2)
  set(_kvt_pkgconfig_PkgConfig::KVT_FONTCONFIG fontconfig)
  set(_kvt_pkgconfig_PkgConfig::KVT_HARFBUZZ harfbuzz)
  set(_kvt_pkgconfig_PkgConfig::KVT_CAIRO cairo)
  # Header-only at the kit's build; nothing of them is linked or included by public headers.
  set(_kvt_ignored_dependencies nlohmann_json::nlohmann_json)
endmacro()

# Strips $<LINK_ONLY:...>; other generator expressions name nothing the installed kit links.
function(_kvt_plain_item item out)
  if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
    set(item "${CMAKE_MATCH_1}")
  elseif(item MATCHES "^\\$<")
    set(item "")
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# Walks the link closure of `root`: in-tree static archives in link order, imported targets,
# plain system libraries, interface link options and compile definitions.
function(_kvt_link_closure root)
  set(pending ${root})
  set(seen)
  set(archives)
  set(imported)
  set(system)
  set(options)
  set(definitions)
  while(pending)
    list(POP_FRONT pending item)
    _kvt_plain_item("${item}" item)
    # "::@(...)" marks links made from another directory's scope.
    if(item STREQUAL "" OR item MATCHES "^::@" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    # Imported targets are visible only in the directory that found them: known by their name.
    if(item MATCHES "::" AND NOT TARGET ${item})
      list(APPEND imported ${item})
      continue()
    endif()
    if(NOT TARGET ${item})
      # A bare name (png) or a system library's path (/usr/lib/.../libGLU.so): linked by name,
      # so no path of this machine goes into the package.
      if(item MATCHES "^-")
        list(APPEND options ${item})
      else()
        get_filename_component(name ${item} NAME_WE)
        string(REGEX REPLACE "^lib" "" name ${name})
        list(APPEND system ${name})
      endif()
      continue()
    endif()
    get_target_property(is_imported ${item} IMPORTED)
    get_target_property(alias ${item} ALIASED_TARGET)
    if(alias)
      list(APPEND pending ${alias})
      continue()
    endif()
    if(is_imported)
      list(APPEND imported ${item})
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives ${item})
      get_target_property(links ${item} LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
    elseif(NOT type STREQUAL "INTERFACE_LIBRARY")
      message(FATAL_ERROR "kvt_kit links ${item}, a ${type}, which the installed kit cannot hold")
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
    get_target_property(link_options ${item} INTERFACE_LINK_OPTIONS)
    if(link_options)
      list(APPEND options ${link_options})
    endif()
    get_target_property(defs ${item} INTERFACE_COMPILE_DEFINITIONS)
    if(defs)
      list(APPEND definitions ${defs})
    endif()
  endwhile()
  foreach(list archives imported system options definitions)
    list(REMOVE_DUPLICATES ${list})
    set(kvt_closure_${list} ${${list}} PARENT_SCOPE)
  endforeach()
endfunction()

# The include directories of the archives: the source root and the generated schema folders.
function(_kvt_include_roots archives out)
  set(roots)
  foreach(archive IN LISTS archives)
    get_target_property(dirs ${archive} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      list(APPEND roots ${dirs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES roots)
  set(${out} ${roots} PARENT_SCOPE)
endfunction()

# Where the build puts the one archive of the kit's libraries.
function(_kvt_merged_archive out)
  set(${out} ${CMAKE_BINARY_DIR}/kit/libkvt_kit_merged.a PARENT_SCOPE)
endfunction()

# What the package needs to find the system libraries the kit links: the lines that find them
# (`dependencies`, find_dependency calls; `pkgconfig`, pkg-config module checks) and the
# libraries its target links, in link order (`libraries`). After _kvt_link_closure(kvt_kit).
function(_kvt_package_dependencies dependencies pkgconfig libraries)
  _kvt_dependency_table()
  set(dependency_lines)
  set(pkgconfig_lines)
  set(interface_libraries)
  foreach(target IN LISTS kvt_closure_imported)
    if(target IN_LIST _kvt_ignored_dependencies)
      continue()
    elseif(DEFINED _kvt_dependency_${target})
      list(APPEND dependency_lines "${_kvt_dependency_${target}}")
    elseif(DEFINED _kvt_pkgconfig_${target})
      string(REPLACE "PkgConfig::" "" prefix ${target})
      list(APPEND pkgconfig_lines
           "pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${_kvt_pkgconfig_${target}})")
    else()
      message(FATAL_ERROR "kvt_kit links ${target}: add how the installed package finds it to "
                          "cmake/kvt_install.cmake")
    endif()
    list(APPEND interface_libraries ${target})
  endforeach()
  list(REMOVE_DUPLICATES dependency_lines)
  list(APPEND interface_libraries ${kvt_closure_system})
  if(pkgconfig_lines)
    list(PREPEND pkgconfig_lines "find_dependency(PkgConfig)")
  endif()
  set(${dependencies} "${dependency_lines}" PARENT_SCOPE)
  set(${pkgconfig} "${pkgconfig_lines}" PARENT_SCOPE)
  set(${libraries} "${interface_libraries}" PARENT_SCOPE)
endfunction()

# Links `target` to the kit as a host that knows nothing of the package would: the merged
# archive and the system libraries the package names, found the way the package finds them, but
# none of the package's link options. Called, like kvt_install_kit, once every folder is added.
function(kvt_link_kit_by_hand target)
  _kvt_link_closure(kvt_kit)
  _kvt_package_dependencies(dependency_lines pkgconfig_lines libraries)
  include(CMakeFindDependencyMacro)
  foreach(line IN LISTS dependency_lines pkgconfig_lines)
    cmake_language(EVAL CODE "${line}")
  endforeach()
  _kvt_merged_archive(merged)
  target_link_libraries(${target} PRIVATE ${merged} ${libraries})
  add_dependencies(${target} kvt_kit_archive)
endfunction()

function(kvt_install_kit)
  _kvt_link_closure(kvt_kit)
  _kvt_package_dependencies(dependency_lines pkgconfig_lines interface_libraries)
  list(JOIN dependency_lines "\n" KVT_KIT_DEPENDENCIES)
  list(JOIN pkgconfig_lines "\n" KVT_KIT_PKGCONFIG)
  set(KVT_KIT_LINK_LIBRARIES "${interface_libraries}")
  set(KVT_KIT_LINK_OPTIONS "${kvt_closure_options}")
  # An instrumented kit needs the sanitizers' runtimes in the host's link.
  if(KVT_SANITIZE)
    list(APPEND KVT_KIT_LINK_OPTIONS -fsanitize=${KVT_SANITIZE})
  endif()
  set(KVT_KIT_COMPILE_DEFINITIONS ${kvt_closure_definitions})

  # One archive of every member of every library, kvt_kit's own first.
  _kvt_merged_archive(merged)
  set(script_lines "create ${merged}")
  foreach(archive IN LISTS kvt_closure_archives)
    string(APPEND script_lines "\naddlib $<TARGET_FILE:${archive}>")
  endforeach()
  string(APPEND script_lines "\nsave\nend\n")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kit/kvt_kit_merge.mri CONTENT "${script_lines}")
  set(archive_files)
  foreach(archive IN LISTS kvt_closure_archives)
    list(APPEND archive_files $<TARGET_FILE:${archive}>)
  endforeach()
  add_custom_command(
    OUTPUT ${merged}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${merged}
    COMMAND ${CMAKE_AR} -M < ${CMAKE_BINARY_DIR}/kit/kvt_kit_merge.mri
    DEPENDS ${kvt_closure_archives} ${archive_files} ${CMAKE_BINARY_DIR}/kit/kvt_kit_merge.mri
    COMMENT "Merging the kit's libraries into one archive"
    VERBATIM)
  add_custom_target(kvt_kit_archive ALL DEPENDS ${merged})
  # Everything `cmake --install` copies; the install test builds this target first.
  add_custom_target(kvt_kit_installable)
  add_dependencies(kvt_kit_installable kvt_kit_archive kvt_sdk_resource_bundle
                   kvt_metal_shader_library)

  # The headers: the one a host includes, <KVTKit/KVTKit.h>, and every kit header it reaches,
  # found by the preprocessor at install time, when the generated ones exist.
  _kvt_include_roots("${kvt_closure_archives}" roots)
  set(public_headers KVTKit/KVTKit.h)
  set(KVT_INSTALL_ROOTS "${roots}")
  set(KVT_INSTALL_PUBLIC_HEADERS "${public_headers}")
  set(KVT_HOST_INCLUDE_ROOT "${PROJECT_SOURCE_DIR}/kit/include")
  set(KVT_INSTALL_COMPILER "${CMAKE_CXX_COMPILER}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kvt_install_headers.cmake.in
                 ${CMAKE_BINARY_DIR}/kit/kvt_install_headers.cmake @ONLY)

  install(FILES ${merged} DESTINATION lib RENAME libkvt_kit.a)
  install(SCRIPT ${CMAKE_BINARY_DIR}/kit/kvt_install_headers.cmake)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/Velmora.bundle DESTINATION share/kvt)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/KVTKitConfig.cmake.in
                 ${CMAKE_BINARY_DIR}/kit/KVTKitConfig.cmake @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/kit/KVTKitConfig.cmake DESTINATION lib/cmake/KVTKit)
endfunction()
