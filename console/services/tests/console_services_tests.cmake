# The console's service tests run the real vrn and vdq on machine roots and
# port offsets of their own.
add_dependencies(console_services_tests vrn vdq)
target_compile_definitions(console_services_tests PRIVATE
  VRN_PROGRAM="$<TARGET_FILE:vrn>"
  VDQ_PROGRAM="$<TARGET_FILE:vdq>")
