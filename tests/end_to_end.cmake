# The end-to-end tests run the ./run script of this clone on the programs of
# this build, and log in to them as the console does.
target_sources(end_to_end_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/server/testing/ManagementConsole.cpp
  ${PROJECT_SOURCE_DIR}/admin/tests/support/AdminTesting.cpp)
target_link_libraries(end_to_end_tests PRIVATE vantrel_platform_testing)
add_dependencies(end_to_end_tests vrn vrn-defaults vdq)
target_compile_definitions(end_to_end_tests PRIVATE
  RUN_SCRIPT="${PROJECT_SOURCE_DIR}/run"
  BUILD_DIR="${PROJECT_BINARY_DIR}"
  VDQ_PROGRAM="$<TARGET_FILE:vdq>"
  VRN_DEFAULTS_PROGRAM="$<TARGET_FILE:vrn-defaults>")
