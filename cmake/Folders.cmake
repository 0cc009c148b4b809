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
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "SW_SOURCE_DIR=${PROJECT_SOURCE_DIR};SW_BINARY_DIR=${PROJECT_BINARY_DIR}")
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
