add_executable(vantrel-svc ${CMAKE_CURRENT_LIST_DIR}/vantrel-svc.cpp)
target_link_libraries(vantrel-svc PRIVATE vantrel_platform)
