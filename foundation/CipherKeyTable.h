// CipherKeyTable: the six built-in 8-byte cipher keys by role.
//
//   0  the "SESSIONLOGIN" body (clients, and the administration service's
//      "#VDQ" monitor login)
//   1  the console's management login request; 2 the server's reply to it
//   3  the console's login to the administration service
//   4  "RootPassword" as stored in the registry
//   5  the "PASSWORDCHANGE" body
//
// The values come from the build configuration (CMake cache entries
// VANTREL_KEY0 to VANTREL_KEY5, see the README); every program of one
// installation must be built with the same ones. The table keeps no key:
// each is put together at the call into the caller's buffer. Stateless and
// safe from any thread.
#pragma once

#include "foundation/ByteBuffer.h"

class CipherKeyTable {
 public:
  static constexpr int kClientLogin = 0;
  static constexpr int kManagementLoginRequest = 1;
  static constexpr int kManagementLoginReply = 2;
  static constexpr int kAdministrationLogin = 3;
  static constexpr int kStoredRootPassword = 4;
  static constexpr int kPasswordChange = 5;
  static constexpr int kKeyCount = 6;
  static constexpr uint32_t kKeyBytes = 8;

  CipherKeyTable() = default;

  // `out` becomes the 8-byte key of `index` (0 to 5); an empty buffer for
  // any other index. 1 when a key was given, else 0.
  int GetKey(ByteBuffer& out, int index) const;
};
