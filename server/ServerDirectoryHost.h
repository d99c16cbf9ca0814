// ServerDirectoryHost: what the server's DirectoryService needs from the
// Server around it: the "AccountDirectory" setting, the start-pending
// reports of a service run, the event log, the activity log, and the sending
// of status broadcasts.
//
// Sending a status broadcast is where the status fan-out to the watchers
// (push jobs to local watchers, forwards to peer servers, run by the
// outbound service) plugs in. Until that is built, a broadcast sends
// nothing and completes at once, so that the user's next broadcast can
// start.
//
// Thread contract: any thread, as the Server's operations it calls. Not
// copyable.
#pragma once

#include "server/DirectoryService.h"

class Server;

class ServerDirectoryHost : public DirectoryHost {
 public:
  // A host over `server`, which must outlive it.
  explicit ServerDirectoryHost(Server& server) : server_(server) {}
  ServerDirectoryHost(const ServerDirectoryHost&) = delete;
  ServerDirectoryHost& operator=(const ServerDirectoryHost&) = delete;

  String AccountDirectory() override;
  void ReportStartPending() override;
  void ReportEvent(const String& text, int kind) override;
  void LogDatabaseCompress(bool success) override;
  void SendStatusBroadcast(DirectoryService& directory, StatusBroadcast& broadcast) override;

 private:
  Server& server_;
};
