# The server's tests share the platform's test helpers (temporary machine
# roots, port offsets) and the account database's in-memory storage, which
# the writer's tests run the database on.
target_link_libraries(server_tests PRIVATE vantrel_platform_testing)
target_sources(server_tests PRIVATE ${PROJECT_SOURCE_DIR}/accounts/tests/support/MemoryStorage.cpp)
target_include_directories(server_tests PRIVATE ${PROJECT_SOURCE_DIR}/accounts/tests)
