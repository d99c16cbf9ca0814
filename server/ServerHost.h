// ServerHost: the session and outbound services' way to the rest of the
// running server: its directory, its session service, its activity log and
// its debug console, reached when called, so the host can be made before
// the services it serves.
//
// Thread-safe as the services it calls. Not copyable.
#pragma once

#include "server/OutboundHost.h"
#include "server/SessionHost.h"

class Server;

class ServerHost : public SessionHost, public OutboundHost {
 public:
  explicit ServerHost(Server& server) : server_(server) {}
  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;

  DirectoryService* Directory() override;
  void Log(const LogRecord& record) override;
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void DeleteWatcher(const String& user, const ContactAddress& watcher) override;
  void CompleteStatusBroadcast(const String& user) override;
  void Print(const String& text) override;

 private:
  Server& server_;
};
