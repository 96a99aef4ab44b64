find_package(GTest REQUIRED)
include(GoogleTest)

# One GoogleTest executable from every .cpp of the current folder; ENV sets
# environment variables for its tests.
function(ztg_test name)
  cmake_parse_arguments(A "" "" "DEPS;ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZTG_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZTG_BINARY_DIR="${CMAKE_BINARY_DIR}")
  ztg_warnings(${name})
  if(A_ENV)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${A_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
