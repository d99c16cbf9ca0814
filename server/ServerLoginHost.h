// ServerLoginHost: what "SESSIONLOGIN" needs from the Server around it: the
// directory, the outbound service for the override notice, the session
// service of the clients, the management service's session service for the
// "#VDQ" session, the activity log and the machine identifier.
//
// Thread contract: any thread, as the Server's services it calls. Not
// copyable.
#pragma once

#include "server/SessionLogin.h"

class Server;

class ServerLoginHost : public SessionLoginHost {
 public:
  // A host over `server`, which must outlive it.
  explicit ServerLoginHost(Server& server) : server_(server) {}
  ServerLoginHost(const ServerLoginHost&) = delete;
  ServerLoginHost& operator=(const ServerLoginHost&) = delete;

  DirectoryService* Directory() override;
  // A job array of one "OVERRIDENOTIFY" job (1002) for the session, handed
  // to NetOutboundService, which owns and frees it.
  void SubmitOverrideNotify(uint32_t session_key, const TaggedRecord& content) override;
  int AttachSession(Socket* socket) override;
  int AttachAdministrationSession(Socket* socket) override;
  int32_t SessionTotal() override;
  void Log(const LogRecord& record) override;
  String MachineIdentifier() override;

 private:
  Server& server_;
};
