# The black-box tests start vrn on machine roots that vrn-defaults set up.
add_dependencies(server_tests vrn-defaults)
target_compile_definitions(server_tests PRIVATE VRN_DEFAULTS_PROGRAM="$<TARGET_FILE:vrn-defaults>")
