// AdminRequestService: the console's exchanges with the administration
// service beside each server, each a work item on a worker thread of its
// own. The poster names the server and waits for the item's result; a
// server action (100) answers "accepted" (1) at once and runs on, showing
// the "Please wait..." dialog and reporting its outcome to the server tree.
//
// Items:
//   100 PerformAction (RebootServer 1, StartServer 2, StopServer 3)  20102
//   102 GetAdministrationSettings   20100 into the connection's settings
//   103 PostSaveSettings            20101 with the connection's settings
//   104 Login                       20103 "MC_CONNECT", then the link
// Items other than the login answer 0 without an exchange when the server
// is not in the list or its administration link is not attached; an
// action then reports its failure to the tree.
//
// Threads as ServerRequestService. Not copyable.
#pragma once

#include <cstdint>

#include "foundation/MService.h"
#include "foundation/String.h"

class ConsoleCore;
struct LoginRecord;

class AdminRequestService : public MService {
 public:
  static constexpr int32_t kPerformAction = 100;
  static constexpr int32_t kGetAdministrationSettings = 102;
  static constexpr int32_t kSaveSettings = 103;
  static constexpr int32_t kLogin = 104;

  explicit AdminRequestService(ConsoleCore& core);
  ~AdminRequestService() override;

  int32_t PerformAction(const String& server_name, int32_t action);
  int32_t RebootServer(const String& server_name);
  int32_t StartServer(const String& server_name);
  int32_t StopServer(const String& server_name);
  int32_t GetAdministrationSettings(const String& server_name);
  int32_t PostSaveSettings(const String& server_name);
  // `server_login` is the server login's result (1 or 0).
  int32_t Login(int32_t server_login, LoginRecord* record);

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;

 private:
  bool ReplyToPoster(uint32_t poster, int32_t result);
  bool ReplyAccepted(uint32_t poster) { return ReplyToPoster(poster, 1); }

  void RunAction(uint32_t poster, const String* name, int32_t action);
  int32_t RunGetSettings(const String& name);
  int32_t RunSaveSettings(const String& name);
  int32_t RunLogin(int32_t server_login, LoginRecord* record);

  ConsoleCore& core_;
};
