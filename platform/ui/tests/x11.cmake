# The X11 host's tests drive it with real X input through the XTest extension.
if(TARGET ui_tests)
  pkg_check_modules(VANTREL_XTST REQUIRED IMPORTED_TARGET xtst)
  target_link_libraries(ui_tests PRIVATE PkgConfig::VANTREL_XTST vantrel_platform_testing)
endif()
