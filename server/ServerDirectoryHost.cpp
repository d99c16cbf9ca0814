/*
 * Passes the directory service's calls on to the server's settings, event log, activity log and
 * status fan-out, keeping no state but the server reference.
 */
#include "server/ServerDirectoryHost.h"

#include "server/LogRecord.h"
#include "server/Server.h"
#include "server/StatusRequests.h"

String ServerDirectoryHost::AccountDirectory() {
  // The lambda returns by value, so the caller gets its own copy of the path.
  return server_.Settings().Read([](const ServerSettings& settings) {
    return settings.account_directory;
  });
}

void ServerDirectoryHost::ReportStartPending() { server_.ReportStartPending(); }

void ServerDirectoryHost::ReportEvent(const String& text, int kind) {
  server_.ReportEvent(text, kind);
}

void ServerDirectoryHost::LogDatabaseCompress(bool success) {
  server_.Logging().Submit(LogRecord(LogRecord::ACCOUNT_DATABASE_COMPRESS, success ? 1 : 0));
}

void ServerDirectoryHost::SendStatusBroadcast(DirectoryService& /*directory*/,
                                              StatusBroadcast& broadcast) {
  FanOutStatus(server_.Requests(), broadcast, 1);
}
