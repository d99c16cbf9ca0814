// ServerHost: the session and outbound services' way to the rest of the
// running server: its directory, its session service, its activity log and
// its debug console, reached when called, so the host can be made before
// the services it serves.
//
// The directory is the one given to SetDirectory; until the server has
// one, a dropped session logs nobody out, and the removal of a watcher and
// the completion of a broadcast do nothing.
//
// Thread-safe as the services it calls; SetDirectory before the services
// start. Not copyable.
#pragma once

#include <atomic>

#include "server/OutboundHost.h"
#include "server/SessionHost.h"

class Server;

class ServerHost : public SessionHost, public OutboundHost {
 public:
  explicit ServerHost(Server& server) : server_(server) {}
  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;

  void SetDirectory(DirectoryService* directory) { directory_.store(directory); }

  DirectoryService* Directory() override { return directory_.load(); }
  void Log(const LogRecord& record) override;
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void DeleteWatcher(const String& user, const ContactAddress& watcher) override;
  void CompleteStatusBroadcast(const String& user) override;
  void Print(const String& text) override;

 private:
  Server& server_;
  std::atomic<DirectoryService*> directory_{nullptr};
};
