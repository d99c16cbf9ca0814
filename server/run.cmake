# The default configuration writer of ./run.
add_executable(vrn-defaults ${CMAKE_CURRENT_LIST_DIR}/tools/vrn-defaults.cpp)
target_link_libraries(vrn-defaults PRIVATE vantrel_foundation)
