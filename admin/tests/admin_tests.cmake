# The administration service's tests run the vdq program itself, the real
# server vrn beside it, and a small service program that stands in for a
# server under service control.
target_link_libraries(admin_tests PRIVATE vantrel_platform_testing)
add_dependencies(admin_tests vdq vrn test-service)
target_compile_definitions(admin_tests PRIVATE
  VDQ_PROGRAM="$<TARGET_FILE:vdq>"
  VRN_PROGRAM="$<TARGET_FILE:vrn>"
  TEST_SERVICE_PROGRAM="$<TARGET_FILE:test-service>")
