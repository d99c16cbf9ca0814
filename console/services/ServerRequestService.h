// ServerRequestService: the console's exchanges with its servers'
// management protocol, each a work item on a worker thread of its own.
// The poster names the server and waits: most items answer when their
// exchange has ended; the system message (105) and the live user list
// (107) answer "accepted" (1) once they have what they need and run on.
//
// Items:
//   100 GetServerInformation  20001 type 3 into the connection's ServerInfo
//   103 PostSaveSettings      20002 type 2 with the connection's settings
//   104 GetServerSettings     20001 type 2 into the connection's settings
//   105 SendSystemMessage     20005, accepted; progress to the listener
//   107 WatchUsers            20006, accepted; updates to the listener
//   108 StopWatchingUsers     ends a running live list: 1, else 0
//   109 CreateUser            20003
//   110 DeleteUsers           20004
//   111 ModifyUser            20002 type 4
//   112 Login                 20000, then the server link is attached
// Every item answers 0 without an exchange when the server is not in the
// console's list or its server link is not attached (the login excepted).
//
// Threads: "MService::::FrontDesk Thread" and one "MService::::Worker
// Thread" per item, which keeps that name. Posters may be any ThreadLib
// thread. Not copyable.
#pragma once

#include <cstdint>

#include "foundation/MService.h"
#include "foundation/String.h"
#include "foundation/StringArray.h"

class AccountEntry;
class ConsoleCore;
class Listener;
struct LoginRecord;
class SystemMessageRequest;

class ServerRequestService : public MService {
 public:
  static constexpr int32_t kGetServerInformation = 100;
  static constexpr int32_t kSaveSettings = 103;
  static constexpr int32_t kGetServerSettings = 104;
  static constexpr int32_t kSendSystemMessage = 105;
  static constexpr int32_t kWatchUsers = 107;
  static constexpr int32_t kStopWatchingUsers = 108;
  static constexpr int32_t kCreateUser = 109;
  static constexpr int32_t kDeleteUsers = 110;
  static constexpr int32_t kModifyUser = 111;
  static constexpr int32_t kLogin = 112;

  explicit ServerRequestService(ConsoleCore& core);
  ~ServerRequestService() override;

  // The entries: each posts its item and returns the answer.
  int32_t GetServerInformation(const String& server_name);
  int32_t PostSaveSettings(const String& server_name);
  int32_t GetServerSettings(const String& server_name);
  int32_t SendSystemMessage(const SystemMessageRequest& request, Listener* progress,
                            const String& server_name);
  int32_t WatchUsers(Listener* updates, const String& server_name);
  int32_t StopWatchingUsers(const String& server_name);
  int32_t CreateUser(const AccountEntry& entry, const String& server_name);
  int32_t DeleteUsers(const StringArray& user_names, const String& server_name);
  int32_t ModifyUser(const AccountEntry& entry, const String& server_name);
  int32_t Login(LoginRecord* record);

  // Answers the poster on the FrontDesk's behalf. True when delivered.
  static bool ReplyToPoster(const MService& service, uint32_t poster, int32_t result);

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;

 private:
  bool ReplyAccepted(uint32_t poster) { return ReplyToPoster(*this, poster, 1); }
  bool ReplyRefused(uint32_t poster) { return ReplyToPoster(*this, poster, 0); }

  int32_t RunGetInformation(const String& name, int32_t type);
  int32_t RunSaveSettings(const String& name);
  void RunSystemMessage(uint32_t poster, const SystemMessageRequest* request, Listener* progress,
                        const String* name);
  void RunWatchUsers(uint32_t poster, Listener* updates, const String* name);
  int32_t RunStopWatching(const String& name);
  int32_t RunAccount(const AccountEntry& entry, const String& name, bool create);
  int32_t RunDeleteUsers(const StringArray& user_names, const String& name);
  int32_t RunLogin(LoginRecord* record);

  ConsoleCore& core_;
};
