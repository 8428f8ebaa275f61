# Shared build settings: every target links veldrix_build_flags.
add_library(veldrix_build_flags INTERFACE)
# Calls inside a file stay as direct as in an executable, though the program's libraries are built to go into the
# window's module too.
target_compile_options(veldrix_build_flags INTERFACE -fno-semantic-interposition)
target_compile_options(veldrix_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -Wno-sign-conversion)
# GCC 12's optimiser reports string concatenation inside libstdc++ as overlapping copies of exabytes (its bug
# 105329); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(veldrix_build_flags INTERFACE -Wno-restrict)
endif()
if(VELDRIX_WERROR)
  target_compile_options(veldrix_build_flags INTERFACE -Werror)
endif()
if(VELDRIX_SANITIZE)
  target_compile_options(veldrix_build_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_link_options(veldrix_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# veldrix_include_root(NAME [HEADERS...]): NAME's include root, build/include/NAME/, holds one entry named after
# its source folder, so `#include "folder/file.hpp"` finds NAME's headers and nothing of another folder. A
# target sees its own headers and those of what it links, and an include against the layers fails to compile,
# not only to link. The entry is a symbolic link to the folder, so an edited header rebuilds its users and the
# headers stay beside their sources; where a folder holds two libraries, each names its HEADERS and its root
# links those alone.
function(veldrix_include_root name)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  set(entry ${root}/${folder})
  # A link is removed as a link, never followed into the sources.
  if(IS_SYMLINK ${entry})
    file(REMOVE ${entry})
  else()
    file(REMOVE_RECURSE ${entry})
  endif()
  file(MAKE_DIRECTORY ${root})
  if(ARGN)
    file(MAKE_DIRECTORY ${entry})
    foreach(header IN LISTS ARGN)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${name} names ${header}, which is not in ${CMAKE_CURRENT_SOURCE_DIR}")
      endif()
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${entry}/${header} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${entry} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${root})
endfunction()

# veldrix_module(NAME SOURCES... [HEADERS...] DEPENDS libs...): one static library per source folder, with its
# own include root.
function(veldrix_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Position-independent, as the window's module links them as the program does.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name} PUBLIC veldrix_build_flags ${ARG_DEPENDS})
  veldrix_include_root(${name} ${ARG_HEADERS})
endfunction()

# veldrix_test(NAME SOURCES... DEPENDS libs...): one GoogleTest binary per test folder.
function(veldrix_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE veldrix_build_flags ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # GoogleTest and the standard headers parsed once, not once per test file. Only a target built with the
  # support library's flags may take its precompiled header: the compiler refuses one made with other macros.
  if(veldrix_test_machine IN_LIST ARG_DEPENDS)
    target_precompile_headers(${name} REUSE_FROM veldrix_test_machine)
  elseif(veldrix_test_support IN_LIST ARG_DEPENDS)
    target_precompile_headers(${name} REUSE_FROM veldrix_test_support)
  endif()
  # The freely licensed sample art beside the checkout, for the tests that want real pictures.
  target_compile_definitions(${name} PRIVATE VELDRIX_SHARED_ART="${PROJECT_SOURCE_DIR}/../shared/art")
  # A skipped test shows as skipped in CTest's summary, not as passed; its reason is in its output.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES
    ENVIRONMENT "VELDRIX_BINARY=$<TARGET_FILE:veldrix>"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# veldrix_plugin(NAME SOURCE libs...): a module the program loads only when a run needs what it holds (the
# window, the archive reader, the ZIP writer), so that no run loads their libraries before then. It is built
# beside the program in the build tree, installed in the program's library directory, and listed in the global
# property VELDRIX_PLUGINS for the program, the install and the package. Like the window's, it carries its own
# copies of the program's libraries it uses; the program's symbols, exported, stand in for them, so that both
# share one machine and one set of signal flags.
function(veldrix_plugin name source)
  add_library(${name} MODULE ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/src)
  set_property(GLOBAL APPEND PROPERTY VELDRIX_PLUGINS ${name})
endfunction()
