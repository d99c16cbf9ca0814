# The program's own tests run vlk.
add_dependencies(console_application_tests vlk)
target_compile_definitions(console_application_tests PRIVATE VLK_PROGRAM="$<TARGET_FILE:vlk>")
