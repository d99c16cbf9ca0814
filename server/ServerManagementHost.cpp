/*
 * Forwards the management service's calls to the Server and keeps no state besides the reference.
 */
#include "server/ServerManagementHost.h"

#include "server/Server.h"

// Returned by value: a caller that needs later changes must ask again.
ServerSettings ServerManagementHost::Settings() { return server_.Settings().Get(); }

DirectoryService* ServerManagementHost::Directory() { return &server_.Directory(); }

void ServerManagementHost::Log(const LogRecord& record) { server_.Logging().Submit(record); }

void ServerManagementHost::Print(const String& text) { server_.Print(text); }

void ServerManagementHost::ReportEvent(const String& text, int kind) {
  server_.ReportEvent(text, kind);
}

String ServerManagementHost::MachineIdentifier() { return Server::MachineIdentifier(); }
