# Helper programs of the service-control tests.
add_executable(test-service ${CMAKE_CURRENT_LIST_DIR}/programs/test_service.cpp)
target_link_libraries(test-service PRIVATE vantrel_platform)
add_dependencies(platform_tests test-service vantrel-svc)
target_compile_definitions(platform_tests PRIVATE
  TEST_SERVICE_PROGRAM="$<TARGET_FILE:test-service>"
  VANTREL_SVC_PROGRAM="$<TARGET_FILE:vantrel-svc>")
