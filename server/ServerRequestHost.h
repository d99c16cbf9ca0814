// ServerRequestHost: the client request handlers' way to the running
// server (server/RequestHost.h): its directory, its outbound service, its
// session connections, its activity log and its settings, reached when
// called, so the host can be made before the services it serves.
//
// Thread-safe as the services it calls. Not copyable.
#pragma once

#include "server/RequestHost.h"

class Server;

class ServerRequestHost : public RequestHost {
 public:
  // A host over `server`, which must outlive it.
  explicit ServerRequestHost(Server& server) : server_(server) {}
  ServerRequestHost(const ServerRequestHost&) = delete;
  ServerRequestHost& operator=(const ServerRequestHost&) = delete;

  DirectoryService* Directory() override;
  int SubmitJobs(NetJobArray* array) override;
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void Log(const LogRecord& record) override;
  int32_t AllowUserCreateAccount() override;
  int32_t AllowExternalAccountSearch() override;
  int32_t SpeedLimit() override;

 private:
  Server& server_;
};
