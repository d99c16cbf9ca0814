/*
 * Routes calls from the session and outbound services to the directory, session service, activity
 * log or console of one server. Each call looks its target up anew through the server reference,
 * so nothing is cached here.
 */
#include "server/ServerHost.h"

#include "accounts/ContactAddress.h"
#include "server/DirectoryService.h"
#include "server/LogRecord.h"
#include "server/MultiConnectionService.h"
#include "server/Server.h"

DirectoryService* ServerHost::Directory() { return &server_.Directory(); }

void ServerHost::Log(const LogRecord& record) { server_.Logging().Submit(record); }

int ServerHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  // The session service's result goes back unchanged for the caller to judge.
  return server_.MultiConnection().MESSAGE_SEND(session_key, body);
}

void ServerHost::DeleteWatcher(const String& user, const ContactAddress& watcher) {
  server_.Directory().PostDeleteWatcher(user, watcher);
}

void ServerHost::CompleteStatusBroadcast(const String& user) {
  server_.Directory().CompleteBroadcast(user);
}

void ServerHost::Print(const String& text) { server_.Print(text); }
