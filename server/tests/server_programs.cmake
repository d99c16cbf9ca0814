# The server's tests run vrn and the platform tools as programs.
target_link_libraries(server_tests PRIVATE vantrel_platform_testing)
add_dependencies(server_tests vrn test-service vantrel-svc)
target_compile_definitions(server_tests PRIVATE
  VRN_PROGRAM="$<TARGET_FILE:vrn>"
  TEST_SERVICE_PROGRAM="$<TARGET_FILE:test-service>"
  VANTREL_SVC_PROGRAM="$<TARGET_FILE:vantrel-svc>")
