# vantrel-reg: the registry from the command line.
add_executable(vantrel-reg ${CMAKE_CURRENT_LIST_DIR}/vantrel-reg.cpp)
target_include_directories(vantrel-reg PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel-reg PRIVATE vantrel_platform)

# The platform tests run the tool as a black box.
if(TARGET platform_tests)
  add_dependencies(platform_tests vantrel-reg)
  target_compile_definitions(platform_tests PRIVATE VANTREL_REG_TOOL="$<TARGET_FILE:vantrel-reg>")
endif()
