// LoginRecord: one connect attempt's sockets, cancel signals and error
// codes, shared by the login thread and the two login work items.
//
// The sockets are made by whoever starts the attempt; a login that fails
// closes and frees its socket and clears it here, a login that succeeds
// hands it to its session link and clears it here. Error codes: 0 none,
// 1 unavailable, 2 invalid password, 3 managed from another machine.
//
// Thread contract: filled before the login thread starts; the work items
// write it while the login thread waits for them. A cancel signal may be
// released from any thread (it stays released once signalled).
#pragma once

#include <cstdint>

#include "foundation/Semaphore.h"
#include "foundation/Socket.h"

struct LoginRecord {
  static constexpr int16_t kCodeNone = 0;
  static constexpr int16_t kCodeUnavailable = 1;
  static constexpr int16_t kCodeInvalidPassword = 2;
  static constexpr int16_t kCodeManagedElsewhere = 3;

  LoginRecord() = default;
  LoginRecord(const LoginRecord&) = delete;
  LoginRecord& operator=(const LoginRecord&) = delete;
  ~LoginRecord() {
    delete server_socket;
    delete admin_socket;
  }

  Socket* server_socket = nullptr;
  Socket* admin_socket = nullptr;
  Semaphore server_cancel;
  Semaphore admin_cancel;
  int16_t admin_code = kCodeNone;
  int16_t server_code = kCodeNone;
};
