/*
 * Forwards the request handlers' calls to the Server, reducing results to plain integers where
 * needed.
 */
#include "server/ServerRequestHost.h"

#include "server/LogRecord.h"
#include "server/Server.h"

DirectoryService* ServerRequestHost::Directory() { return &server_.Directory(); }

int ServerRequestHost::SubmitJobs(NetJobArray* array) {
  // The returned pointer is only compared with null, giving 1 or 0, and never followed, since the
  // service may already have freed the array.
  return server_.NetOutbound().MESSAGE_SUBMIT(array) != nullptr ? 1 : 0;
}

int ServerRequestHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  return server_.MultiConnection().MESSAGE_SEND(session_key, body);
}

void ServerRequestHost::Log(const LogRecord& record) { server_.Logging().Submit(record); }

int32_t ServerRequestHost::AllowUserCreateAccount() {
  // The callback picks out one field, so the whole settings need not be returned.
  return server_.Settings().Read(
      [](const ServerSettings& settings) { return settings.allow_user_create_account; });
}

int32_t ServerRequestHost::AllowExternalAccountSearch() {
  return server_.Settings().Read(
      [](const ServerSettings& settings) { return settings.allow_external_account_search; });
}

int32_t ServerRequestHost::SpeedLimit() { return Server::SpeedLimit(); }
