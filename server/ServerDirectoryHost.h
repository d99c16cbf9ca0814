// ServerDirectoryHost: what the server's DirectoryService needs from the
// Server around it: the "AccountDirectory" setting, the start-pending
// reports of a service run, the event log, the activity log, and the sending
// of status broadcasts.
//
// A status broadcast goes out by the status fan-out (FanOutStatus,
// server/StatusRequests.h): push jobs to local watchers and forwards to
// peer servers, run by the outbound service, whose batch completes the
// user's broadcast when it has run (at once when nothing is sent).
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
