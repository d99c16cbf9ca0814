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

# vantrel_tests(NAME DEPS... [CONCURRENCY filters...] [END_TO_END filters...]
# [SOAK filters...]) builds one test program from every *_test.cpp in the
# folder's tests/ and registers each test case with CTest, labelled by
# what it is: "unit" unless a filter (a gtest filter pattern, "Suite.*" or
# "Suite.Case") names it otherwise. Cases whose full names hold
# "Concurrency" (the *Concurrency suites) are labelled "concurrency"
# without being named. A case that two lists name takes the first of soak,
# end-to-end, concurrency. ./test runs the label "concurrency" under the
# thread sanitizer and leaves "soak" out of --quick. Extra CMake for a
# folder's tests (helper programs, data) goes in tests/*.cmake.
function(vantrel_tests name)
  cmake_parse_arguments(T "" "" "CONCURRENCY;END_TO_END;SOAK" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB _src CONFIGURE_DEPENDS ${_dir}/*_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${_dir}/support/*.cpp)
  if(_src)
    add_executable(${name} ${_src} ${_support})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${T_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main
                                          GTest::gmock)
    list(APPEND T_CONCURRENCY "*Concurrency*")
    string(JOIN ":" _soak ${T_SOAK})
    string(JOIN ":" _e2e ${T_END_TO_END})
    string(JOIN ":" _concurrency ${T_CONCURRENCY})
    set(_taken "${_soak}")
    foreach(kind soak end-to-end concurrency)
      if(kind STREQUAL "soak")
        set(_mine "${_soak}")
      elseif(kind STREQUAL "end-to-end")
        set(_mine "${_e2e}")
      else()
        set(_mine "${_concurrency}")
      endif()
      if(_mine STREQUAL "")
        continue()
      endif()
      set(_filter "${_mine}")
      if(NOT kind STREQUAL "soak" AND NOT _taken STREQUAL "")
        set(_filter "${_mine}-${_taken}")
      endif()
      gtest_discover_tests(${name} TEST_FILTER "${_filter}" TEST_LIST ${name}_${kind}
                           DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${kind})
      if(_taken STREQUAL "")
        set(_taken "${_mine}")
      else()
        set(_taken "${_taken}:${_mine}")
      endif()
    endforeach()
    gtest_discover_tests(${name} TEST_FILTER "*-${_taken}" TEST_LIST ${name}_unit
                         DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS unit)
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

# vantrel_layers(ROOT) writes layers.txt into the build folder: one line for
# every target of the build, "name<TAB>sources<TAB>dependencies", its
# sources relative to ROOT (generated ones relative to the generated
# folder) and its declared (linked) dependencies, both separated by ';'. The layer check (cmake/layer_check.cpp) reads it and
# fails on an include that the declared dependencies do not allow; the
# target vantrel_layer_check runs it on every build.
function(_vantrel_targets_of dir out)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${_subdirs})
    _vantrel_targets_of(${d} _more)
    list(APPEND _t ${_more})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

function(vantrel_layers root)
  _vantrel_targets_of(${CMAKE_CURRENT_SOURCE_DIR} _targets)
  set(_text "")
  foreach(t ${_targets})
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(_dir ${t} SOURCE_DIR)
    set(_files "")
    if(_type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_deps ${t} INTERFACE_LINK_LIBRARIES)
      file(RELATIVE_PATH _rel ${root} ${_dir})
      list(APPEND _files "${_rel}/")
    else()
      get_target_property(_deps ${t} LINK_LIBRARIES)
      get_target_property(_src ${t} SOURCES)
      foreach(s ${_src})
        if(s MATCHES "^\\$<")
          continue()
        endif()
        if(NOT IS_ABSOLUTE ${s})
          set(s ${_dir}/${s})
        endif()
        # A generated source belongs to the folder it is generated for.
        string(FIND "${s}" "${PROJECT_BINARY_DIR}/generated/" _generated)
        if(_generated EQUAL 0)
          file(RELATIVE_PATH _rel ${PROJECT_BINARY_DIR}/generated ${s})
        else()
          file(RELATIVE_PATH _rel ${root} ${s})
        endif()
        if(NOT _rel MATCHES "^\\.\\.")
          list(APPEND _files ${_rel})
        endif()
      endforeach()
    endif()
    set(_known "")
    foreach(d ${_deps})
      if(TARGET ${d} AND NOT d MATCHES "::")
        list(APPEND _known ${d})
      endif()
    endforeach()
    string(APPEND _text "${t}\t${_files}\t${_known}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${_text}")
  add_executable(vantrel-layer-check ${root}/cmake/layer_check.cpp)
  add_custom_target(vantrel_layer_check ALL
    COMMAND vantrel-layer-check ${root} ${CMAKE_BINARY_DIR}/layers.txt
    COMMENT "Checking the includes against the declared dependencies")
endfunction()
