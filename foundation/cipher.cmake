# Build-time inputs of the cipher (included by foundation/CMakeLists.txt).
#
# The initial tables are computed from pi by a small generator program, and
# the six built-in keys are taken from the VANTREL_KEY0..VANTREL_KEY5 cache
# entries into a generated header.

add_executable(vantrel_generate_cipher_tables
  ${CMAKE_CURRENT_LIST_DIR}/tools/GenerateCipherTables.cpp)
set(_cipher_tables ${PROJECT_BINARY_DIR}/generated/foundation/CipherTables.cpp)
add_custom_command(
  OUTPUT ${_cipher_tables}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/foundation
  COMMAND vantrel_generate_cipher_tables ${_cipher_tables}
  DEPENDS vantrel_generate_cipher_tables
  COMMENT "Computing the initial cipher tables"
  VERBATIM)
# The library target is made after this file is read; add the tables to it
# once the folder has been processed.
cmake_language(DEFER CALL target_sources vantrel_foundation PRIVATE ${_cipher_tables})

set(_cipher_key_lines "")
foreach(i RANGE 5)
  string(TOUPPER "${VANTREL_KEY${i}}" _hex)
  string(REGEX REPLACE "([0-9A-F][0-9A-F])" "0x\\1, " _bytes "${_hex}")
  string(STRIP "${_bytes}" _bytes)
  string(APPEND _cipher_key_lines "    {${_bytes}},\n")
endforeach()
file(CONFIGURE
  OUTPUT ${PROJECT_BINARY_DIR}/generated/foundation/CipherKeyValues.h
  CONTENT "// Generated from the build configuration (VANTREL_KEY0 to VANTREL_KEY5).\n\
// Do not edit; set the cache entries instead.\n\
#pragma once\n\
\n\
#include <cstdint>\n\
\n\
inline constexpr int kCipherKeyCount = 6;\n\
inline constexpr int kCipherKeyBytes = 8;\n\
\n\
inline constexpr uint8_t kCipherKeyValues[kCipherKeyCount][kCipherKeyBytes] = {\n\
${_cipher_key_lines}};\n"
  @ONLY)
