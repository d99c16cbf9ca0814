if(TARGET console_gui_tests)
  target_link_libraries(console_gui_tests PRIVATE vantrel_console_resources)
  target_compile_definitions(console_gui_tests PRIVATE VANTREL_SNAPSHOT_DIR="${PROJECT_BINARY_DIR}/snapshots")
endif()
