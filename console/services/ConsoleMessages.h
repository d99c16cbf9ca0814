// The console's private window messages that the request services and the
// session links send or post.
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
