# The administration service's tests run the vdq program itself, and a small
# service program stands in for the server under service control.
target_link_libraries(admin_tests PRIVATE vantrel_platform_testing)
add_dependencies(admin_tests vdq test-service)
target_compile_definitions(admin_tests PRIVATE
  VDQ_PROGRAM="$<TARGET_FILE:vdq>"
  TEST_SERVICE_PROGRAM="$<TARGET_FILE:test-service>")
