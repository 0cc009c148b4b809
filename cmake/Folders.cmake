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
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "SW_SOURCE_DIR=${PROJECT_SOURCE_DIR};SW_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
