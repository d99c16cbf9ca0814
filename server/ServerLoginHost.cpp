/*
 * Passes the login code's calls on to the services of the Server; only the override notice is put
 * together here first.
 */
#include "server/ServerLoginHost.h"

#include <new>

#include "server/NetJob.h"
#include "server/Server.h"

DirectoryService* ServerLoginHost::Directory() { return &server_.Directory(); }

void ServerLoginHost::SubmitOverrideNotify(uint32_t session_key, const TaggedRecord& content) {
  NetJobArray* array = new (std::nothrow) NetJobArray(1, nullptr);
  // Without memory for the array the notice is dropped, and the caller is not told.
  if (array == nullptr) return;
  NetJob& job = array->At(0);
  job.SetType(kJobOverrideNotify);
  job.SetTarget(session_key);
  job.Content() = content;
  // The job must be complete by now, as the array belongs to the outbound service from here on.
  server_.NetOutbound().MESSAGE_SUBMIT(array);
}

int ServerLoginHost::AttachSession(Socket* socket) {
  return server_.MultiConnection().MESSAGE_ATTACH(socket);
}

int ServerLoginHost::AttachAdministrationSession(Socket* socket) {
  return server_.Management().AttachSession(socket);
}

int32_t ServerLoginHost::SessionTotal() { return server_.MultiConnection().MESSAGE_GETTOTAL(); }

void ServerLoginHost::Log(const LogRecord& record) { server_.Logging().Submit(record); }

String ServerLoginHost::MachineIdentifier() { return Server::MachineIdentifier(); }
