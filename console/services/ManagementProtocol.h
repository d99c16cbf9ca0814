// The numbers of the two management protocols as the console speaks them:
// the server's requests on port 5010 and the administration service's on
// port 5015, their information types, actions and the error codes the
// console acts on.
//
// The server and the administration service name the same numbers on their
// side; the console does not link either program's code (the server's
// management library brings its services with it), so the console names
// them here once.
//
// Constants only; nothing to guard.
#pragma once

#include <cstdint>

namespace management_protocol {

inline constexpr uint32_t kLoginManagementConsole = 20000;  // "LOGIN_MANAGEMENTCONSOLE"
inline constexpr uint32_t kGetInformation = 20001;          // "GET_INFORMATION"
inline constexpr uint32_t kSetInformation = 20002;          // "SET_INFORMATION"
inline constexpr uint32_t kCreateAccount = 20003;           // "CREATE_ACCOUNT"
inline constexpr uint32_t kRemoveAccount = 20004;           // "REMOVE_ACCOUNT"
inline constexpr uint32_t kSendSystemMessage = 20005;       // "SEND_SYSTEMMESSAGE"
inline constexpr uint32_t kObserveDirectoryUpdate = 20006;  // "OBSERVE_DIRECTORYUPDATE"

// "InformationType" of 20001 and 20002.
inline constexpr int32_t kInformationSettings = 2;
inline constexpr int32_t kInformationServer = 3;
inline constexpr int32_t kInformationAccount = 4;

// "ErrorCode" values the console acts on.
inline constexpr int32_t kErrorConsoleLoggedIn = 3;
inline constexpr int32_t kErrorPassword = 5;
inline constexpr int32_t kErrorNotPermitted = 9;

}  // namespace management_protocol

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
