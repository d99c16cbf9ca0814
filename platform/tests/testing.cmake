# vantrel_platform_testing: helpers for the tests of every folder (see
# platform/testing/*.h). Other folders' tests link it from their own
# tests/*.cmake, for example:
#   target_link_libraries(foundation_tests PRIVATE vantrel_platform_testing)
file(GLOB _testing_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/testing/*.cpp)
add_library(vantrel_platform_testing STATIC ${_testing_src})
target_link_libraries(vantrel_platform_testing PUBLIC vantrel_platform)
target_link_libraries(platform_tests PRIVATE vantrel_platform_testing)
