// AdminManagementService: the administration protocol on TCP port 5015,
// through which the console logs in to the administration service, reads
// and writes the administration settings, and starts, stops or reboots the
// server. Printed as "ManagementService" in the start and stop lines.
//
// Wire format: every request and answer opens with the 12-byte header
// {u32 version word, u32 type or status, u32 body length}, little-endian
// (foundation/MessageHeader.h), the word being the management word (product
// 2, version 2.0); status 1 means success or go-ahead, 0 refusal. Bodies
// are tagged records whose integers are 4-byte little-endian items.
//
//   20100 GET_INFORMATION  body "SessionKey", "InformationType" (1);
//                          answer {1, n} and the administration settings,
//                          or {0, 0}
//   20101 SET_INFORMATION  body "SessionKey", "InformationType" (1),
//                          "TDSize"; answer {1, 0} or {0, 0}; then the
//                          settings record of "TDSize" bytes and the answer
//                          {1, 0}, or {0, 0} when "TDSize" was 0; the
//                          settings are saved once the console closed
//   20102 SERVER_ACTION    body "SessionKey", "Action": 1 reboot (answer
//                          {1, 0} first), 2 start, 3 stop the server; the
//                          answer's status is the action's real result
//   20103 MC_CONNECT       after the go-ahead the service sends a 4-byte
//                          cookie; the console sends {word, 1, n} and the
//                          login record enciphered with built-in key 3:
//                          "UserName" ("#WAG" in any case),
//                          "IsVRNConnected", "SessionTicket" (the machine
//                          identifier) or "Password" ("RootPassword"),
//                          "Cookie"; answer {1, n} "SessionKey", or {0, n}
//                          "ErrorCode" (3 another console is logged in, 5
//                          wrong password, 0 any other refusal). A wrong
//                          cookie closes the connection without an answer.
// Every request: the peer check first (127.0.0.1 always; other addresses
// only with "RemoteAdministrationEnabled" and listed in "ManageableIP1" to
// "ManageableIP3", the list ending at the first empty entry), then the
// header within 60 s, answered {word, 1 or 0, 0}. Bodies are received
// within 60 s and may be at most kMaxBodyBytes long; after its last answer
// a request waits up to 60 s for the console to close. A successful
// MC_CONNECT keeps its connection as the console session; there is at most
// one, and its key, random and never 0, is what the other requests must
// carry (from the login's answer on, while the connection is being
// attached). Without a console no key is valid.
//
// Messages (on worker threads):
//   100 an accepted socket (from the daemon)      answered -3 at once
//   103 the login check                           1 with the new key, or 0
//   104 attach the console (or cancel the login)  1 attached
//   105 is this the console's key                 1 or 0
//   106 the console's connection dropped          1 (at once)
//
// Thread contract: each connection is served on its own worker; the login
// check, the attach, the key check and the drop are serialised by the
// session's lock. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>

#include "admin/AttachedSession.h"
#include "foundation/Listener.h"
#include "foundation/MService.h"
#include "foundation/MessageHeader.h"
#include "foundation/ReservedNames.h"
#include "foundation/Socket.h"
#include "foundation/String.h"

class AdministrationApplication;
class ActiveSocketService;
class ServerSettings;

class AdminManagementService : public MService, public Listener {
 public:
  static constexpr int kPort = 5015;
  static constexpr char kDaemonName[] = "Vantrel Administration Server::Management Network Daemon";

  static constexpr int32_t kMessageServe = 100;
  static constexpr int32_t kMessageLoginCheck = 103;
  static constexpr int32_t kMessageAttachConsole = 104;
  static constexpr int32_t kMessageCheckSessionKey = 105;
  static constexpr int32_t kMessageDropConsole = 106;
  static constexpr int32_t kServeAnswer = -3;

  static constexpr uint32_t kGetInformation = 20100;
  static constexpr uint32_t kSetInformation = 20101;
  static constexpr uint32_t kServerAction = 20102;
  static constexpr uint32_t kConnect = 20103;

  static constexpr int32_t kInformationAdministration = 1;
  static constexpr int32_t kActionReboot = 1;
  static constexpr int32_t kActionStart = 2;
  static constexpr int32_t kActionStop = 3;

  static constexpr int32_t kErrorRefused = 0;
  static constexpr int32_t kErrorOtherConsole = 3;
  static constexpr int32_t kErrorWrongPassword = 5;

  static constexpr auto& kConsoleUserName = ::kConsoleUserName;
  static constexpr char kLoopbackAddress[] = "127.0.0.1";
  static constexpr char kRemoteCheckText[] = "Fix the IP verification routine!";

  // The longest body (and "TDSize") taken from a console.
  static constexpr uint32_t kMaxBodyBytes = 16 * 1024;
  static constexpr int kReceiveSeconds = 60;
  static constexpr int kCloseWaitSeconds = 60;
  static constexpr int kListenBacklog = 5;
  static constexpr int kMaxAcceptFailures = 600;
  static constexpr int64_t kAcceptRetryMs = 500;
  static constexpr int64_t kStopAnswerMs = 10000;

  AdminManagementService(AdministrationApplication& application, ActiveSocketService& sessions);
  ~AdminManagementService() override;

  // The console's connection dropped: posts 106. Returns 1.
  int OnUpdate(ListenerList* list, void* socket) override;

  // The peer check of a connection.
  bool IsPeerAllowed(Socket* socket);
  // The same over a peer's dotted address and the server settings.
  static bool IsPeerAllowed(const char* address, const ServerSettings& settings);

  // The login check (under the lock): the new session key, or 0 with the
  // error code. `ticket_or_password` is the ticket when `connected`.
  uint32_t LoginCheck(const String& user_name, const String& ticket_or_password, bool connected,
                      int32_t& error_code);
  // Makes the socket the console session with the key that the login check
  // gave (null socket: the login was not completed, the key is given up).
  int AttachConsole(Socket* socket, uint32_t key);
  // 1 when the key is the attached console's own, or that of a login
  // answered and on its way to being attached.
  int CheckSessionKey(uint32_t key);
  void DropConsole(Socket* socket);

  // Whether a console is logged in: attached, or answered and on its way
  // to being attached.
  bool HasConsole();

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;
  int32_t OnStop() override;
  // Leaves the workers running (see the .cpp).
  int32_t OnSuspend() override;

 private:
  static int32_t DaemonThread(void* service);
  int32_t ManagementNetworkDaemon();
  void StopDaemon();

  // One connection, from the peer check to the close.
  void Serve(Socket* socket);
  // Receives the request header and answers the go-ahead: true with the
  // header when the request may go on.
  bool ReadHeader(Socket* socket, MessageHeader& header);
  bool PostCheckSessionKey(uint32_t key);

  void GetInformation(Socket* socket, const MessageHeader& header);
  void SetInformation(Socket* socket, const MessageHeader& header);
  void ServerAction(Socket* socket, const MessageHeader& header);
  // True when the connection became the console session.
  bool Connect(Socket* socket);

  AdministrationApplication& application_;
  AttachedSession console_;
  uint32_t pending_key_ = 0;  // a login checked but not yet attached; under the lock
  std::atomic<int32_t> stopping_{0};
  std::atomic<uint32_t> daemon_thread_{0};
  Socket listening_;
};
