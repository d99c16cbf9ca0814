// ServerManagementHost: what the server's ManagementService needs from the
// Server around it: the settings, the directory, the activity log, the
// debug console, the event log and the machine identifier.
//
// Thread contract: any thread, as the Server's operations it calls. Not
// copyable.
#pragma once

#include "server/ManagementService.h"

class Server;

class ServerManagementHost : public ManagementHost {
 public:
  // A host over `server`, which must outlive it.
  explicit ServerManagementHost(Server& server) : server_(server) {}
  ServerManagementHost(const ServerManagementHost&) = delete;
  ServerManagementHost& operator=(const ServerManagementHost&) = delete;

  ServerSettings Settings() override;
  DirectoryService* Directory() override;
  void Log(const LogRecord& record) override;
  void Print(const String& text) override;
  void ReportEvent(const String& text, int kind) override;
  String MachineIdentifier() override;

 private:
  Server& server_;
};
