/*
 * Runs the listener and workers behind the management port and keeps track of the two kinds of
 * long-lived session. An accepted connection goes from RunDaemon through PostHandleConnection to a
 * Worker, which checks the peer, does the handshake and calls the handler from the map. A login
 * that succeeds passes its socket to AttachSession; when that connection drops, OnUpdate posts it
 * back to a Worker, and EndSession clears up. Three pieces of state tie this together: suspended_
 * turns work away during a stop, session_ is the one console, and owned_ decides who deletes a
 * session socket. Handlers must be in place before the start, because the map is read without a
 * lock.
 */
#include "server/management/ManagementService.h"

#include <memory>
#include <optional>
#include <utility>

#include "accounts/AccountEntry.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/HandleTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ReservedNames.h"
#include "foundation/SemaphoreLock.h"
#include "foundation/SlotRecord.h"
#include "foundation/SystemHelpers.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"
#include "platform/RandomSource.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"
#include "server/directory/SessionEnd.h"
#include "server/logging/LogRecord.h"
#include "server/network/ClientProtocol.h"

namespace {

constexpr char kUserNameKey[] = "UserName";
constexpr char kPasswordKey[] = "Password";
constexpr char kCookieKey[] = "Cookie";
constexpr char kSessionKeyKey[] = "SessionKey";
constexpr char kSessionTicketKey[] = "SessionTicket";

// Management bodies are small tagged records.
constexpr uint32_t kMaxManagementBodyLength = 1024 * 1024;

struct RequestEntry {
  uint32_t type;
  const char* name;
};

// HandleConnection needs both a handler and a name from this table, so a type added to SetHandler
// alone is still closed without a reply.
constexpr RequestEntry kRequests[] = {
    {ManagementService::kLoginManagementConsole, "LOGIN_MANAGEMENTCONSOLE"},
    {ManagementService::kGetInformation, "GET_INFORMATION"},
    {ManagementService::kSetInformation, "SET_INFORMATION"},
    {ManagementService::kCreateAccount, "CREATE_ACCOUNT"},
    {ManagementService::kRemoveAccount, "REMOVE_ACCOUNT"},
    {ManagementService::kSendSystemMessage, "SEND_SYSTEMMESSAGE"},
    {ManagementService::kObserveDirectoryUpdate, "OBSERVE_DIRECTORYUPDATE"},
};

void NameThread(const char* name) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), name);
}

// The "ErrorCode" of a version word that is not product 2, version 2.0;
// -1 for the word that is.
int VersionRefusal(uint32_t word) {
  ProtocolVersion version;
  // The product is tested before the version, so another product gets 0 whatever its version. For
  // product 2, version 1.9 gives 1, version 2.0 gives -1, and both 2.1 and 3.0 give 2.
  if (!version.SetWord(word) || version.GetProduct() != 2) return ManagementService::kErrorGeneral;
  if (version.GetMajor() < 2) return ManagementService::kErrorOlderVersion;
  if (version.GetMajor() > 2 || version.GetMinor() > 0)
    return ManagementService::kErrorNewerVersion;
  return -1;
}

}  // namespace

String ManagementHost::MachineIdentifier() {
  String identifier;
  GetMachineIdentifier(identifier);
  return identifier;
}

ManagementService::ManagementService(ManagementHost& host)
    : MService("ManagementService"), host_(host), request_timeout_seconds_(kRequestTimeoutSeconds) {
  // RunDaemon and StopDaemon both take this lock, so it is released here, before either can run.
  daemon_lock_.Release();
  handlers_[kLoginManagementConsole] = &ManagementService::LOGIN_MANAGEMENTCONSOLE;
}

ManagementService::~ManagementService() = default;

const char* ManagementService::RequestName(uint32_t type) {
  for (const RequestEntry& entry : kRequests) {
    if (entry.type == type) return entry.name;
  }
  return nullptr;
}

// Replaces an earlier handler of the same type. The map has no lock, and HandlerFor returns a
// pointer into it that a worker uses for the whole request, so a change while requests run could
// pull the handler from under it.
void ManagementService::SetHandler(uint32_t type, RequestHandler handler) {
  if (handler) {
    handlers_[type] = std::move(handler);
  } else {
    handlers_.erase(type);
  }
}

const ManagementService::RequestHandler* ManagementService::HandlerFor(uint32_t type) const {
  auto it = handlers_.find(type);
  return it == handlers_.end() ? nullptr : &it->second;
}

bool ManagementService::IsManageablePeer(const String& address, const ServerSettings& settings) {
  if (address == "127.0.0.1") return true;
  if (settings.remote_administration_enabled == 0 || address.IsEmpty()) return false;
  for (const String* entry :
       {&settings.manageable_ip1, &settings.manageable_ip2, &settings.manageable_ip3}) {
    if (entry->IsEmpty()) return false;  // the first empty entry ends the list
    if (*entry == address) return true;
  }
  return false;
}

// --- Service ---------------------------------------------------------

int32_t ManagementService::OnStart() {
  // Cleared before the listener exists, since RunDaemon creates its socket only while the service
  // is not stopping.
  suspended_ = 0;
  session_lock_.Release();
  {
    SemaphoreLock hold(session_lock_);
    session_ = nullptr;
  }
  if (session_service_.Start() == 0) return 0;
  // A listener that is still registered is kept, and the start counts as successful.
  if (daemon_thread_.load() != 0) return 1;
  uint32_t id = ThreadLib::CreateThread(&ManagementService::ManagementNetworkDaemon, this);
  if (id == 0) return 0;
  // The id is stored before the thread is resumed. RunDaemon writes 0 here when it ends, and a
  // store after the resume could overwrite that 0 with the id of a finished thread.
  daemon_thread_ = id;
  if (!ThreadLib::ResumeThread(id)) {
    ThreadLib::TerminateThread(id);
    daemon_thread_ = 0;
    return 0;
  }
  return 1;
}

int32_t ManagementService::OnStop() {
  // The flag goes up before the listening socket is closed: when Accept then fails, RunDaemon must
  // see a stop and not a socket failure to recover from.
  suspended_ = 1;
  StopDaemon();
  // The watched sessions are deleted; their drop notices are refused now,
  // so OnUpdate frees their sockets itself.
  session_service_.Stop();
  {
    SemaphoreLock hold(session_lock_);
    session_ = nullptr;
  }
  // Sessions whose end was never handled (their notice was refused or cut
  // short by the stop) are freed here.
  std::set<Socket*> left;
  {
    std::lock_guard<std::mutex> hold(owned_lock_);
    left.swap(owned_);
  }
  // The set was emptied under the lock, so a late FreeSession no longer finds these sockets and
  // cannot delete them a second time. The deletes themselves run without the lock.
  for (Socket* socket : left) {
    HandleTable::Sessions().Remove(socket);
    delete socket;
  }
  return 1;
}

int ManagementService::AttachSession(Socket* socket) {
  if (socket == nullptr) return 0;
  {
    std::lock_guard<std::mutex> hold(owned_lock_);
    // The socket is entered before the attach because its connection may drop at once, and
    // FreeSession frees only what it finds in the set. A socket that is already there is refused.
    if (!owned_.insert(socket).second) return 0;
  }
  if (session_service_.MESSAGE_ATTACH(socket, this) != 0) return 1;
  std::lock_guard<std::mutex> hold(owned_lock_);
  // Taken out without a delete: after a refusal the socket still belongs to the caller.
  owned_.erase(socket);
  return 0;
}

bool ManagementService::FreeSession(Socket* socket) {
  {
    std::lock_guard<std::mutex> hold(owned_lock_);
    // The erase settles the ownership: of several threads ending the same session, one gets past
    // this line. The handle is removed before the delete so that no key leads to a freed socket.
    if (owned_.erase(socket) == 0) return false;
  }
  HandleTable::Sessions().Remove(socket);
  delete socket;
  return true;
}

// Ends the listener in two steps: closing the socket makes its Accept return null, then the
// message waits for its answer. A thread that does not answer within 500 ms is terminated, and its
// id is cleared here because it can no longer do so itself.
void ManagementService::StopDaemon() {
  const uint32_t daemon = daemon_thread_.load();
  if (daemon == 0) return;
  {
    // Under the lock the listener has either not yet made its socket, and will then see the stop,
    // or has finished Listen, and this Close ends its Accept.
    SemaphoreLock hold(daemon_lock_);
    listening_socket_.Close();
  }
  ThreadMessage message;
  if (ThreadLib::SendWithTimeout(daemon, &message, kThreadStopWaitMs) == 0) {
    ThreadLib::TerminateThread(daemon);
    daemon_thread_ = 0;
  }
}

int ManagementService::ManagementNetworkDaemon(void* service) {
  return static_cast<ManagementService*>(service)->RunDaemon();
}

int ManagementService::RunDaemon() {
  NameThread(kDaemonName);
  int failures = 0;
  // Each pass makes a fresh listening socket and accepts until that fails. The failure is then
  // either a stop, which is answered, or a fault, which is retried after a pause.
  for (;;) {
    {
      SemaphoreLock hold(daemon_lock_);
      if (!Stopping() && listening_socket_.Create()) {
        listening_socket_.Bind(kPort);
        listening_socket_.Listen();
      }
    }
    for (;;) {
      Socket* accepted = listening_socket_.Accept();
      if (accepted == nullptr) break;
      // Any result but 1 means that no worker took the socket, so it is still owned here and must
      // be freed.
      if (PostHandleConnection(accepted) != 1) {
        accepted->Close();
        delete accepted;
      }
    }
    if (Stopping()) {
      // Waits for the message of StopDaemon. The id is cleared before the reply, so once
      // StopDaemon returns the next OnStart finds 0 and creates a new listener.
      ThreadMessage message;
      ThreadLib::Receive(&message);
      daemon_thread_ = 0;
      ThreadLib::Reply(message.sender, &message);
      return 1;
    }
    host_.ReportEvent("ManagementService::Socket creation failure, recovering...", 1);
    {
      SemaphoreLock hold(daemon_lock_);
      listening_socket_.Close();
    }
    // The count covers the whole life of the thread and is not reset by accepted connections.
    // Failures 1 to 600 each sleep 500 ms, 300 seconds in all; failure 601 gives up, and the
    // cleared id lets a later start create a new listener.
    if (++failures > kListenerRetries) {
      host_.ReportEvent("ManagementService::Retry failure, give up...", 1);
      daemon_thread_ = 0;
      return 0;
    }
    platform::Sleep(kListenerRetryMs);
  }
}

int ManagementService::PostHandleConnection(Socket* socket) {
  NameThread("ManagementService::CALLING MESSAGE_HANDLECONNECTION");
  // The 2 counts the words that follow: Worker finds the code in words[0] and the socket in
  // words[1].
  return Post(2, kMessageHandleConnection, socket);
}

int ManagementService::OnUpdate(ListenerList* list, void* argument) {
  if (argument == nullptr) return 0;
  Socket* socket = static_cast<Socket*>(argument);
  // The session service tells of a drop from inside the connection's
  // destructor: an unwind from there would end the process. A thread that
  // is terminated while it waits for the post therefore leaves here
  // normally and unwinds at its next interruption point; the socket is left
  // to the worker that may have taken it, or else to the stop.
  try {
    NameThread("ManagementService::CALLING MESSAGE_UPDATE");
    // Three words are posted here, so Worker finds the socket in words[2], after the listener
    // list.
    if (Post(3, kMessageUpdate, list, argument) == 1) return 1;
  } catch (const platform::ThreadTerminated&) {
    return 0;
  }
  // Refused while the service stops: the session ends without its account
  // update (the next start resets the accounts), but its socket is freed.
  platform::UninterruptibleScope cleanup;
  ClearSession(socket);
  FreeSession(socket);
  return 0;
}

int32_t ManagementService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  NameThread("ManagementService::Worker");
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  ThreadMessage answer;
  if (code == kMessageHandleConnection && count >= 2 && words[1] != 0) {
    NameThread("ManagementService::MESSAGE_HANDLECONNECTION");
    Socket* socket = reinterpret_cast<Socket*>(words[1]);
    answer.code = 1;
    // The answer goes out before the connection is served, so the listener can accept the next one
    // while this request runs. From the 1 on, this worker owns the socket.
    ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
    HandleConnection(socket);
    return 1;
  }
  if (code == kMessageUpdate && count >= 3 && words[2] != 0) {
    NameThread("ManagementService::MESSAGE_UPDATE");
    Socket* socket = reinterpret_cast<Socket*>(words[2]);
    answer.code = 1;
    ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
    return EndSession(socket);
  }
  NameThread(code == kMessageUpdate ? "ManagementService::MESSAGE_UPDATE"
                                    : "ManagementService::DEFAULT");
  // The 0 tells the poster that nothing was taken, so a socket in the message stays with the
  // poster.
  answer.code = 0;
  ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
  return 0;
}

// --- Connections ---------------------------------------------------------

void ManagementService::HandleConnection(Socket* raw) {
  // Owns the socket from the first line, so each early return below, and an unwind, closes and
  // frees it.
  std::unique_ptr<Socket> socket(raw);
  if (!IsManageablePeer(PeerAddress(*socket), host_.Settings())) return;
  MessageHeader header;
  if (!ReadRequestHeader(*socket, header)) return;
  const uint32_t type = header.type_or_status;
  const RequestHandler* handler = HandlerFor(type);
  const char* name = RequestName(type);
  if (handler == nullptr || name == nullptr) return;
  NameThread(name);
  const int result = (*handler)(*this, *socket, header);
  // The type is tested as well because the other handlers also return results, and a non-zero one
  // from them does not mean that they kept the socket.
  if (result != 0 && (type == kLoginManagementConsole || type == kSendSystemMessage)) {
    static_cast<void>(socket.release());  // the session, or the broadcast, owns it now
  }
}

bool ManagementService::ReadRequestHeader(Socket& socket, MessageHeader& header) {
  const int timeout = request_timeout_seconds_;
  uint8_t word_bytes[4];
  if (!socket.ReceiveExact(word_bytes, sizeof word_bytes, timeout)) return false;
  const uint32_t word = LoadLittleEndian32(word_bytes);
  const int refusal = VersionRefusal(word);
  if (refusal >= 0) {
    TaggedRecord record;
    record.SetUInt(kErrorCodeKey, static_cast<uint32_t>(refusal));
    // Answers with the server's own word, since the client's word was just found unsupported; the
    // go-ahead below echoes the client's.
    SendReply(socket, kManagementProtocolWord, MessageHeader::kStatusFailure, record);
    WaitForRequestClose(socket, timeout);
    return false;
  }
  uint8_t rest[8];
  if (!socket.ReceiveExact(rest, 4, timeout) || !socket.ReceiveExact(rest + 4, 4, timeout)) {
    return false;
  }
  // The first four bytes after the version word are the request type, the next four the body
  // length.
  SetHeader(&header, word, LoadLittleEndian32(rest), LoadLittleEndian32(rest + 4));
  return SendGoAhead(&socket, word);
}

void ManagementService::Refuse(Socket& socket, uint32_t version_word, uint32_t code) {
  SendFailure(socket, version_word, code);
  WaitForRequestClose(socket, request_timeout_seconds_);
}

// --- Console login -------------------------------------------------------

int ManagementService::LOGIN_MANAGEMENTCONSOLE(ManagementService& service, Socket& socket,
                                               const MessageHeader& header) {
  const int timeout = service.request_timeout_seconds_;
  // Taken now: once the session is attached, its drop may free the socket.
  const String peer = PeerAddress(socket);
  String user_name;
  int result = 0;
  uint32_t refusal = kErrorGeneral;
  // The login ends in one of three ways: result 1, a refusal that is sent with its code, or, with
  // both left unset, silence and a closed connection.
  bool refused = false;
  // From the attach to the return the session watches the socket that the
  // caller frees if this thread unwinds: interruption points are held off
  // over that stretch (as in the client login), so a terminate request
  // takes effect only after the caller has let go of it.
  std::optional<platform::UninterruptibleScope> handing_over;
  // The steps sit in a lambda so that each return inside it still reaches the refusal and the log
  // record below.
  [&] {
    const uint32_t cookie = platform::RandomNonZeroWord();
    if (cookie == 0) return;  // it would admit a record without one
    uint8_t cookie_bytes[4];
    StoreLittleEndian32(cookie_bytes, cookie);
    if (!socket.SendAll(cookie_bytes, sizeof cookie_bytes, timeout)) return;

    MessageHeader request;
    if (!ReceiveHeader(&socket, &request, timeout)) return;
    ByteBuffer body;
    switch (
        ReceiveRequestBody(socket, request.body_length, body, kMaxManagementBodyLength, timeout)) {
      case BodyReceipt::kReceived:
        break;
      case BodyReceipt::kEmpty:
        refused = true;
        refusal = kErrorGeneral;
        return;
      case BodyReceipt::kTooLarge:
        refused = true;
        refusal = kErrorNoMemory;
        return;
      case BodyReceipt::kNotReceived:
        return;
    }
    TaggedRecord record;
    if (!DecipherRecord(CipherKeyTable::kManagementLoginRequest, body, record) ||
        record.GetUInt(kCookieKey) != cookie) {
      return;
    }
    user_name = record.GetString(kUserNameKey);
    // From here a return sends an error reply, because the cookie has shown that the record
    // answers this connection. It is set back once the console session is taken.
    refused = true;
    if (!user_name.EqualsIgnoreCase(kConsoleUserName)) {
      refusal = kErrorNotPermitted;
      return;
    }
    // An empty administrator password admits nobody.
    const String root_password = service.host_.Settings().root_password;
    // The password must match exactly, while the user name above is compared without regard to
    // case.
    if (root_password.IsEmpty() || record.GetString(kPasswordKey).View() != root_password.View()) {
      refusal = kErrorPassword;
      return;
    }
    // The handle is made before the socket becomes the console session, because CheckSessionKey
    // compares against the handle of that session. If the session is already taken, the handle is
    // removed again.
    const uint32_t session_key = HandleTable::Sessions().Add(&socket);
    if (session_key == 0) {
      refusal = kErrorGeneral;
      return;
    }
    if (service.MESSAGE_SETSESSIONKEY(&socket) == 0) {
      HandleTable::Sessions().Remove(&socket);
      refusal = kErrorConsoleLoggedIn;
      return;
    }
    refused = false;
    TaggedRecord reply;
    reply.SetUInt(kSessionKeyKey, session_key);
    reply.SetString(kSessionTicketKey, service.host_.MachineIdentifier());
    const ByteBuffer enciphered = EncipherRecord(CipherKeyTable::kManagementLoginReply, reply);
    bool handed_over = false;
    if (!enciphered.IsEmpty()) {
      // The reply goes out before the attach: once attached, a drop may free the socket on another
      // thread, so it must not be touched after that.
      handed_over = SendMessage(&socket, header.version_word, MessageHeader::kStatusSuccess,
                                enciphered.Data(), enciphered.Length());
      if (handed_over) {
        handing_over.emplace();
        handed_over = service.AttachSession(&socket) != 0;
      }
    }
    if (!handed_over) {
      handing_over.reset();
      // Nobody would ever report the end of this session: clear it, so the
      // next console can log in.
      service.ClearSession(&socket);
      HandleTable::Sessions().Remove(&socket);
      // Leaves with refused unset, so no error reply follows a success reply that may already have
      // been sent; the caller frees the socket.
      return;
    }
    result = 1;
  }();
  if (refused) service.Refuse(socket, header.version_word, refusal);

  LogRecord log(LogRecord::LOGIN_MANAGEMENTCONSOLE, result);
  // Uses the copy of the address, since the socket may be gone by now. The user name is empty when
  // the login ended before its record was read.
  log.text[1] = peer;
  log.text[2] = user_name;
  service.host_.Log(log);
  return result;
}

// --- Sessions ------------------------------------------------------------

int ManagementService::MESSAGE_SETSESSIONKEY(Socket* socket) {
  NameThread("ManagementService::MESSAGE_SETSESSIONKEY");
  SemaphoreLock hold(session_lock_);
  // A second console is turned away and never replaces the first, which keeps its session until
  // ClearSession.
  if (Stopping() || socket == nullptr || session_ != nullptr) return 0;
  session_ = socket;
  return 1;
}

Socket* ManagementService::MESSAGE_GETSESSIONKEY() {
  NameThread("ManagementService::MESSAGE_GETSESSIONKEY");
  SemaphoreLock hold(session_lock_);
  return Stopping() ? nullptr : session_;
}

bool ManagementService::CheckSessionKey(uint32_t session_key) {
  Socket* session = MESSAGE_GETSESSIONKEY();
  // HandleOf can give 0 for a socket whose handle is gone, so a key of 0 is rejected before the
  // comparison; otherwise the two zeros would match.
  return session != nullptr && session_key != 0 &&
         HandleTable::Sessions().HandleOf(session) == session_key;
}

bool ManagementService::ClearSession(Socket* socket) {
  SemaphoreLock hold(session_lock_);
  // The null test matters while no console is logged in, when session_ is null as well and would
  // match a null socket.
  if (session_ != socket || socket == nullptr) return false;
  session_ = nullptr;
  return true;
}

int ManagementService::EndSession(Socket* socket) {
  // The result tells the two kinds of session apart. The console session is cleared before its
  // socket is freed, so MESSAGE_GETSESSIONKEY cannot return a deleted one.
  if (ClearSession(socket)) {
    FreeSession(socket);
    host_.Print(kLogoutSucceeded);
    return 1;
  }
  // The "#VDQ" session: its account goes offline, without a broadcast. The
  // socket stays owned until the account is written, so that a stop that
  // cuts this short still frees it.
  int result = 0;
  DirectoryService* directory = host_.Directory();
  // Read before FreeSession, which removes the handle; without the key the account could not be
  // found.
  const uint32_t session_key = HandleTable::Sessions().HandleOf(socket);
  AccountEntry entry;
  // The key is looked up as a signed number with the same bits, for example 0xFFFFFFFE as -2. A
  // non-zero result holds access to the entry until the release below, which names it by the user
  // name copied from it.
  if (directory != nullptr && session_key != 0 &&
      directory->MESSAGE_WAITFORENTRYACCESS(
          AccountEntry::kSessionKey, SlotRecord::EncodeInt(static_cast<int32_t>(session_key)),
          entry) != 0) {
    const String user = entry.GetUserName();
    result = WriteSessionEnd(*directory, user);
    directory->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, DirectoryService::NameKey(user));
  }
  FreeSession(socket);
  // The failure text covers a server without a directory, a socket without a handle, a key that no
  // account carries and a failed write; the socket is freed in each case.
  host_.Print(result != 0 ? kLogoutSucceeded : kLogoutFailed);
  return result;
}
