// ManagementClient: the console's side of the two management protocols:
// the server's on port 5010 and the administration service's on port 5015
// (both moved by the port offset). A stateless helper made for each work
// item; every exchange returns 1 on success, else 0, and closes its socket
// at the end, except a successful login (the socket becomes the session)
// and the live user list (its item frees the socket).
//
// Every request header carries the console's version word (product 2,
// version 2.0); a reply counts only when it carries the management word.
// Every length read from the network is checked against kMaxBodyBytes
// before anything is allocated.
//
// Thread contract: one object per thread; the sockets are the caller's.
// The listeners of the system message and of the live list are called on
// the calling thread.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/MessageHeader.h"
#include "foundation/Semaphore.h"
#include "foundation/Socket.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

class ConsoleWindows;
class Listener;

// The waits of the protocols. The defaults are the protocols' own; tests
// shorten them.
struct ProtocolTimeouts {
  int reply_seconds = 60;            // every reply header and body
  int progress_seconds = 300;        // the body of a system message's progress reply
  int64_t server_connect_ms = 1000;  // one connect attempt to the server
  int64_t admin_connect_ms = 2000;   // one connect attempt to the administration service
  int64_t connect_step_ms = 100;     // the poll step and the pause between attempts
};

// "ErrorCode" and "ErrorReason" of a refused reply.
struct ReplyError {
  int32_t code = 0;
  String reason;
};

class ManagementClient {
 public:
  static constexpr int kServerPort = 5010;
  static constexpr int kAdminPort = 5015;
  static constexpr int kConnectAttempts = 2;
  // The longest reply body, system-message progress record or account of
  // the live list that the console takes.
  static constexpr uint32_t kMaxBodyBytes = 1u << 20;

  // The system message's progress values for its listener.
  static constexpr intptr_t kProgressDone = -1;
  static constexpr intptr_t kProgressFailed = -2;

  static constexpr char kServerUser[] = "#WAG";
  static constexpr char kAdminUser[] = "#wag";
  static constexpr char kSystemMessageFailed[] = "Unable to send System Message.";

  // `windows` (may be none) shows the boxes of the requests.
  ManagementClient(uint32_t version_word, const ProtocolTimeouts& timeouts,
                   ConsoleWindows* windows);

  // The word is valid with product 2, major 2 and minor 0.
  static bool IsManagementWord(uint32_t word);
  // Exactly 12 bytes without a time-out.
  static bool ReceiveHeaderUntimed(Socket* socket, MessageHeader* header);

  // Two attempts, with a cancellable pause between them; 1 when connected.
  int ConnectServer(const String& host, Socket* socket, Semaphore* cancel);
  int ConnectAdminService(const String& host, Socket* socket, Semaphore* cancel);
  // One attempt: a non-blocking connect polled every step for the budget.
  int TryConnectServer(const String& host, Socket* socket, Semaphore* cancel);
  int TryConnectAdminService(const String& host, Socket* socket, Semaphore* cancel);

  // Reads a reply header (untimed, or within the reply wait): 1 for status
  // 1 with the management word. For another status, the body (at most
  // kMaxBodyBytes) fills `error` and the result is 0.
  int ReceiveReply(Socket* socket, MessageHeader* header, ReplyError* error, bool untimed);
  int ReceiveAdminReply(Socket* socket, MessageHeader* header, ReplyError* error);

  // The server's login ("LOGIN_MANAGEMENTCONSOLE", keys 1 and 2). `code`
  // becomes 1, or 3 or 2 for the refusals "ErrorCode" 3 and 5; on success
  // the key and the ticket are filled and the socket stays open.
  int LoginServer(const String& host, const String& password, Socket* socket, Semaphore* cancel,
                  int16_t* code, int32_t* session_key, String* ticket);
  int GetInformation(const String& host, int32_t key, int32_t type, TaggedRecord* answer);
  int SetInformation(const String& host, int32_t key, int32_t type, const TaggedRecord& data);
  int CreateUser(const String& host, int32_t key, const TaggedRecord& account);
  int DeleteUsers(const String& host, int32_t key, const String& user_name_list);
  // "SEND_SYSTEMMESSAGE" on `socket`, telling `progress` each percent, then
  // -1 (done) or -2 (failed, and the warning box is shown).
  int SendSystemMessage(const String& host, int32_t key, const TaggedRecord& data, Socket* socket,
                        Listener* progress);
  // "OBSERVE_DIRECTORYUPDATE" on `socket`: every account of the first
  // answer and every change after it go to `updates` (OnEvent with a
  // DirectoryUpdate); `initial_done` runs once the first answer is in.
  // Runs until the connection fails or closes: 0.
  // `cancel` released (by the stop) makes a list that is still connecting
  // give up.
  int WatchUsers(const String& host, int32_t key, Socket* socket, Semaphore* cancel,
                 Listener* updates, const std::function<void()>& initial_done);

  // The administration service's login ("MC_CONNECT", key 3), with the
  // record as built by the caller ("UserName", "IsVRNConnected", then
  // "SessionTicket" or "Password"). `code` as for LoginServer.
  int LoginAdminService(const String& host, TaggedRecord login, Socket* socket, Semaphore* cancel,
                        int16_t* code, int32_t* session_key);
  int GetAdminInformation(const String& host, int32_t key, int32_t type, TaggedRecord* answer);
  int SetAdminInformation(const String& host, int32_t key, int32_t type, const TaggedRecord& data);
  int SendAction(const String& host, int32_t key, int32_t action);

 private:
  enum class Port { kServer, kAdmin };
  int Connect(Port port, const String& host, Socket* socket, Semaphore* cancel);
  int TryConnect(int port, int64_t budget_ms, const String& host, Socket* socket,
                 Semaphore* cancel);
  // The common pattern: connect; header; go-ahead; body; reply; then the
  // data record and a reply when there is one; then the answer record of
  // the last reply when asked. The socket is closed at the end. `on_refusal`
  // sees every refused reply's error.
  int Request(Port port, const String& host, uint32_t type, const TaggedRecord& body,
              const TaggedRecord* data, TaggedRecord* answer,
              const std::function<void(const ReplyError&)>& on_refusal = nullptr);
  bool SendRequestHeader(Socket* socket, uint32_t type, uint32_t length);
  // Receives a body of `length` bytes (bounded) within `seconds` and parses it.
  bool ReceiveRecord(Socket* socket, uint32_t length, int seconds, TaggedRecord* record);
  void ShowWarning(const char* text);

  uint32_t version_word_;
  ProtocolTimeouts timeouts_;
  ConsoleWindows* windows_;
};
