# Shared test helpers of the platform (TempRoot).
target_link_libraries(accounts_tests PRIVATE vantrel_platform_testing)
target_include_directories(accounts_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
