# sw_object_library(folder): every .cpp directly inside the folder becomes one
# object library. New files are picked up by re-running cmake (CONFIGURE_DEPENDS).
function(sw_object_library folder)
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_library(sw_${name} OBJECT ${sources})
  target_include_directories(sw_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(sw_${name} PUBLIC ZLIB::ZLIB Threads::Threads)
  sw_precompile(sw_${name} library ${SW_STD_PCH_HEADERS})
  set(SW_CORE_OBJECTS ${SW_CORE_OBJECTS} $<TARGET_OBJECTS:sw_${name}> PARENT_SCOPE)
endfunction()

# sw_test_folder(dir): one GoogleTest program per folder under tests/.
function(sw_test_folder dir)
  string(REPLACE "/" "_" name "${dir}")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE stellwyn_core sw_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    SW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # GoogleTest's headers cost more to parse than most tests' own code: one precompiled copy.
  sw_precompile(test_${name} test ${SW_STD_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  sw_gtest_suites(test_${name} ${name})
endfunction()

# sw_gtest_suites(target prefix): one CTest test per GoogleTest suite, named
# "<prefix>.<Suite>", listed from the program each time it links. The suites' cases share a
# process: fixtures reset the managers they use, so no case may lean on a fresh process.
function(sw_gtest_suites target prefix)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${list_file}
      -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D SRC=${PROJECT_SOURCE_DIR} -D BIN=${PROJECT_BINARY_DIR}
      -D PREFIX=${prefix} -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites_list.cmake
    BYPRODUCTS ${list_file} VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${include_file} "if(EXISTS [=[${list_file}]=])\n  include([=[${list_file}]=])\n"
    "else()\n  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# The standard headers most units read. With SW_PCH, each kind of target (library objects,
# test programs, fuzz targets) parses them once into a precompiled header that the rest of
# its kind reuses, instead of once per unit: in the sanitizer build they were most of the
# front end's time.
set(SW_STD_PCH_HEADERS <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <functional> <memory> <mutex> <string> <vector>)

# sw_precompile(target kind headers...): the first target of a kind makes the header from
# `headers`; later targets of that kind reuse it (their flags must match the first's).
function(sw_precompile target kind)
  if(NOT SW_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY SW_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY SW_PCH_OWNER_${kind} ${target})
  endif()
endfunction()
