/*
 * Turns the calls of the host interfaces into calls on the services, settings and process gathered
 * in one shared set of parts. The adapters hold only references, so a change made through one,
 * such as replaced settings, is seen by the others on their next read. Outgoing jobs from these
 * adapters meet in the outbound service, client sessions in the session service and log records in
 * the logging service.
 */
#include "server/ServerHosts.h"

#include <memory>

#include "accounts/ContactAddress.h"
#include "server/logging/LogRecord.h"
#include "server/logging/LoggingService.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/NetOutboundService.h"
#include "server/requests/StatusRequests.h"
#include "server/sessions/MultiConnectionService.h"

// --- ServerHost ------------------------------------------------------

DirectoryService* ServerHost::Directory() { return &parts_.directory; }

void ServerHost::Log(const LogRecord& record) { parts_.logging.Submit(record); }

int ServerHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  return parts_.multi_connection.MESSAGE_SEND(session_key, body);
}

void ServerHost::DeleteWatcher(const String& user, const ContactAddress& watcher) {
  parts_.directory.PostDeleteWatcher(user, watcher);
}

void ServerHost::CompleteStatusBroadcast(const String& user) {
  parts_.directory.CompleteBroadcast(user);
}

void ServerHost::Print(const String& text) { parts_.process.Print(text); }

// --- ServerRequestHost -----------------------------------------------

DirectoryService* ServerRequestHost::Directory() { return &parts_.directory; }

int ServerRequestHost::SubmitJobs(NetJobArray* array) {
  // The returned pointer serves only as a success flag: non-null gives 1, null gives 0. The
  // request handler gets no pointer back to an array it has handed over.
  return parts_.net_outbound.MESSAGE_SUBMIT(array) != nullptr ? 1 : 0;
}

int ServerRequestHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  return parts_.multi_connection.MESSAGE_SEND(session_key, body);
}

void ServerRequestHost::Log(const LogRecord& record) { parts_.logging.Submit(record); }

int32_t ServerRequestHost::AllowUserCreateAccount() {
  // Read on each call and not cached, so a value stored by ReplaceSettings applies from the next
  // request that asks.
  return parts_.settings.Read(
      [](const ServerSettings& settings) { return settings.allow_user_create_account; });
}

int32_t ServerRequestHost::AllowExternalAccountSearch() {
  return parts_.settings.Read(
      [](const ServerSettings& settings) { return settings.allow_external_account_search; });
}

int32_t ServerRequestHost::SpeedLimit() { return kServerSpeedLimit; }

// --- ServerDirectoryHost ---------------------------------------------

String ServerDirectoryHost::AccountDirectory() {
  return parts_.settings.Read(
      [](const ServerSettings& settings) { return settings.account_directory; });
}

void ServerDirectoryHost::ReportStartPending() { parts_.process.ReportStartPending(); }

void ServerDirectoryHost::ReportEvent(const String& text, int kind) {
  parts_.process.ReportEvent(text, kind);
}

void ServerDirectoryHost::LogDatabaseCompress(bool success) {
  parts_.logging.Submit(LogRecord(LogRecord::ACCOUNT_DATABASE_COMPRESS, success ? 1 : 0));
}

void ServerDirectoryHost::SendStatusBroadcast(DirectoryService& /*directory*/,
                                              StatusBroadcast& broadcast) {
  // The fan-out works through the request host, which gives it the directory and the job
  // submission, so the directory argument is not needed.
  FanOutStatus(requests_, broadcast, 1);
}

// --- ServerLoginHost -------------------------------------------------

DirectoryService* ServerLoginHost::Directory() { return &parts_.directory; }

void ServerLoginHost::SubmitOverrideNotify(uint32_t session_key, const TaggedRecord& content) {
  // MakePush may give null; then nothing is submitted, and the caller is not told, as there is no
  // return value. release() is needed because the outbound service frees the array: if the
  // unique_ptr kept it, it would be freed twice.
  if (std::unique_ptr<NetJobArray> push =
          NetJobArray::MakePush(kJobOverrideNotify, session_key, content)) {
    parts_.net_outbound.MESSAGE_SUBMIT(push.release());
  }
}

int ServerLoginHost::AttachSession(Socket* socket) {
  return parts_.multi_connection.MESSAGE_ATTACH(socket);
}

int ServerLoginHost::AttachAdministrationSession(Socket* socket) {
  // Administration sessions go to the management service, while AttachSession and SessionTotal
  // both use the client session service.
  return parts_.management.AttachSession(socket);
}

int32_t ServerLoginHost::SessionTotal() { return parts_.multi_connection.MESSAGE_GETTOTAL(); }

void ServerLoginHost::Log(const LogRecord& record) { parts_.logging.Submit(record); }

// --- ServerManagementHost --------------------------------------------

ServerSettings ServerManagementHost::Settings() { return parts_.settings.Get(); }

DirectoryService* ServerManagementHost::Directory() { return &parts_.directory; }

void ServerManagementHost::Log(const LogRecord& record) { parts_.logging.Submit(record); }

void ServerManagementHost::Print(const String& text) { parts_.process.Print(text); }

void ServerManagementHost::ReportEvent(const String& text, int kind) {
  parts_.process.ReportEvent(text, kind);
}

// --- ServerManagementRequestHost -------------------------------------

ServerInfo ServerManagementRequestHost::Information() { return parts_.info; }

int ServerManagementRequestHost::ReplaceSettings(const ServerSettings& settings) {
  // The order matters: Set comes first so that Save writes the new values and Reconfigure makes
  // the log work from them. Reconfigure runs whatever Save returned, so the running server takes
  // up the new settings even when the result reports a failed save; the caller learns of that from
  // the return value.
  parts_.settings.Set(settings);
  const int saved = parts_.settings.Save();
  parts_.logging.Reconfigure();
  return saved;
}

void ServerManagementRequestHost::SubmitPush(int32_t type, uint32_t session_key,
                                             const TaggedRecord& content) {
  // Same ownership hand-over as in SubmitOverrideNotify, but the caller picks the job type. The
  // pointer SubmitJobs returns is dropped, so a refused push goes unreported.
  if (std::unique_ptr<NetJobArray> push = NetJobArray::MakePush(type, session_key, content)) {
    SubmitJobs(push.release());
  }
}

NetJobArray* ServerManagementRequestHost::SubmitJobs(NetJobArray* array) {
  return parts_.net_outbound.MESSAGE_SUBMIT(array);
}

// --- ServerUpgradeHost -----------------------------------------------

String ServerUpgradeHost::UpgradeProgramPath() { return parts_.upgrade_program_path; }

// Returns a reference into the server's own data, valid while the server lives, whereas
// UpgradeProgramPath hands out a copy.
const ClientVersion& ServerUpgradeHost::Version() { return parts_.client_version; }

void ServerUpgradeHost::Log(const LogRecord& record) { parts_.logging.Submit(record); }

// The same constant that ServerRequestHost reports, widened to 64 bits for this interface: 102400
// is 100 * 1024, so 100 KiB per second.
int64_t ServerUpgradeHost::SpeedLimit() { return kServerSpeedLimit; }
