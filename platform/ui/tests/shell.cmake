# The shell's tests use the temporary roots and waits of platform/testing.
if(TARGET ui_tests)
  target_link_libraries(ui_tests PRIVATE vantrel_platform_testing)
endif()
