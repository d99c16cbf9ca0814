# Helpers shared by every folder of the project.
#
# vantrel_library(NAME DEPS...) builds the library of a folder from every .cpp
# file in it (not in tests/ or tools/), with the repository root on the
# include path, so headers are included as "foundation/String.h".
function(vantrel_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARGN} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARGN} Threads::Threads)
  endif()
endfunction()

# vantrel_tests(NAME DEPS...) builds one test program from every *_test.cpp
# in the folder's tests/ and registers each test case with CTest. Extra
# CMake for a folder's tests (helper programs, data) goes in tests/*.cmake.
function(vantrel_tests name)
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB _src CONFIGURE_DEPENDS ${_dir}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${_dir}/support/*.cpp)
  if(_src)
    add_executable(${name} ${_src} ${_support})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
  file(GLOB _extra CONFIGURE_DEPENDS ${_dir}/*.cmake)
  foreach(f ${_extra})
    include(${f})
  endforeach()
endfunction()

# vantrel_program(NAME DIR DEPS...) builds the program NAME from every .cpp in
# the folder's DIR/ (its entry point and what only the program needs), when
# that folder exists.
function(vantrel_program name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(_src)
    add_executable(${name} ${_src})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARGN})
  endif()
endfunction()
