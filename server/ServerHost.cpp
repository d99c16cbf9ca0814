#include "server/ServerHost.h"

#include "accounts/ContactAddress.h"
#include "server/DirectoryService.h"
#include "server/LogRecord.h"
#include "server/MultiConnectionService.h"
#include "server/Server.h"

void ServerHost::Log(const LogRecord& record) { server_.Logging().Submit(record); }

int ServerHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  return server_.MultiConnection().MESSAGE_SEND(session_key, body);
}

void ServerHost::DeleteWatcher(const String& user, const ContactAddress& watcher) {
  if (DirectoryService* directory = Directory()) directory->PostDeleteWatcher(user, watcher);
}

void ServerHost::CompleteStatusBroadcast(const String& user) {
  if (DirectoryService* directory = Directory()) directory->CompleteBroadcast(user);
}

void ServerHost::Print(const String& text) { server_.Print(text); }
