// The console's private window messages that the request services and the
// session links send or post, and the administration protocol's request
// numbers and actions as the console speaks them.
//
// The server's management request numbers and error codes are the server's
// own (server/management/ManagementService.h, server/management/ManagementRequests.h, which pull
// in nothing of the server around them). The administration service's
// constants live with that service, which links the console; the console
// names them here once rather than reach back into it.
//
// Constants only; nothing to guard.
#pragma once

#include <cstdint>

namespace console_messages {

// To the server tree's window.
// wParam a heap String with the server name, freed by the receiver; lParam
// 0 the server link dropped, 1 the administration link dropped.
inline constexpr uint32_t kRemoveServer = 5018;
// wParam the address of the server name, valid until the send returns.
inline constexpr uint32_t kActionFailed = 5019;
inline constexpr uint32_t kServerStopped = 5020;
inline constexpr uint32_t kServerStarted = 5021;

}  // namespace console_messages

namespace admin_protocol {

inline constexpr uint32_t kGetInformation = 20100;
inline constexpr uint32_t kSetInformation = 20101;
inline constexpr uint32_t kServerAction = 20102;
inline constexpr uint32_t kConnect = 20103;  // "MC_CONNECT"

// The one information type of 20100 and 20101: the administration settings.
inline constexpr int32_t kInformationSettings = 1;

// "Action" of 20102.
inline constexpr int32_t kActionReboot = 1;
inline constexpr int32_t kActionStart = 2;
inline constexpr int32_t kActionStop = 3;

// "ErrorCode" values of a refused login.
inline constexpr int32_t kErrorConsoleLoggedIn = 3;
inline constexpr int32_t kErrorPassword = 5;

}  // namespace admin_protocol
