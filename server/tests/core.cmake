# The service tests use the shared temporary machine root and the helper
# that runs test bodies on ThreadLib threads.
if(TARGET server_tests)
  target_sources(server_tests PRIVATE ${PROJECT_SOURCE_DIR}/foundation/tests/support/ThreadBody.cpp)
  target_link_libraries(server_tests PRIVATE vantrel_platform_testing)
endif()
