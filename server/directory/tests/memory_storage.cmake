# The writer's tests run the account database on the accounts' in-memory
# storage.
target_sources(server_directory_tests PRIVATE
               ${PROJECT_SOURCE_DIR}/accounts/tests/support/MemoryStorage.cpp)
target_include_directories(server_directory_tests PRIVATE ${PROJECT_SOURCE_DIR}/accounts/tests)
