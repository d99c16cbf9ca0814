/*
 * Serves the administration protocol: a daemon thread accepts connections and hands each one to a
 * worker, which checks the peer, answers the header and carries out one request. The requests
 * share the attached console session and the pending key, both guarded by the session's lock. A
 * login first leaves its key pending and then attaches its socket; the other requests are checked
 * against either key. Login, attach and key checks travel as posted messages whose answers the
 * serving worker waits for. A start clears this state before the daemon can accept, and a stop
 * ends the daemon before it frees the session.
 */
#include "admin/AdminManagementService.h"

#include <memory>

#include "admin/AdministrationApplication.h"
#include "admin/ProtocolSteps.h"
#include "admin/WorkerSteps.h"
#include "console/settings/AdministrationSettings.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ServerSettings.h"
#include "foundation/SystemHelpers.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"
#include "platform/RandomSource.h"
#include "platform/Thread.h"

namespace {

constexpr int kManagementProduct = 2;
// The longest dotted IPv4 address has 15 characters and a terminator, so 64 bytes leave ample
// room.
constexpr size_t kAddressBytes = 64;

}  // namespace

// The session receives this service as its listener, which is how a dropped connection comes back
// to OnUpdate. The pointer is handed over while later members are still uninitialised.
AdminManagementService::AdminManagementService(AdministrationApplication& application,
                                               ActiveSocketService& sessions)
    : application_(application), console_(sessions, this) {}

AdminManagementService::~AdminManagementService() = default;

// Called when the console's connection drops. It posts only the socket; DropConsole takes the lock
// later, on a worker.
int AdminManagementService::OnUpdate(ListenerList*, void* socket) {
  // Never the lock here (see AttachedSession).
  Post(2, kMessageDropConsole, socket);
  return 1;
}

// A key handed out but not yet attached counts as a console here, the same test by which
// LoginCheck refuses a second login.
bool AdminManagementService::HasConsole() {
  std::lock_guard<std::mutex> hold(console_.Lock());
  return console_.Current() != nullptr || pending_key_ != 0;
}

// ---- start and stop -------------------------------------------------------

int32_t AdminManagementService::OnStart() {
  stopping_.store(0);
  {
    std::lock_guard<std::mutex> hold(console_.Lock());
    console_.FreeAll();
    pending_key_ = 0;
  }
  // A daemon that is still registered is kept, so a repeated start does not set up a second
  // listener on the same port.
  if (daemon_thread_.load() != 0) return 1;
  uint32_t thread = ThreadLib::CreateThread(&AdminManagementService::DaemonThread, this);
  if (thread == 0) return 0;
  ThreadLib::SetThreadName(thread, kDaemonName);
  // Stored before the thread is resumed. The daemon clears this id itself when it ends, and a
  // store made after the resume could overwrite that zero with the id of a finished thread.
  daemon_thread_.store(thread);
  if (!ThreadLib::ResumeThread(thread)) {
    // With the id cleared, StopDaemon does not message a thread that never ran, and the next start
    // creates a new one.
    daemon_thread_.store(0);
    ThreadLib::TerminateThread(thread);
    return 0;
  }
  return 1;
}

int32_t AdminManagementService::OnSuspend() {
  // A worker may be inside an entry point of the session service, holding
  // its lock; parked there, it would keep that service's stop waiting for
  // ever. The suspended flag already refuses every new post, and the stop
  // terminates the workers that are still busy.
  return 1;
}

int32_t AdminManagementService::OnStop() {
  // Set before StopDaemon closes the listening socket: the daemon wakes from its accept and looks
  // at this flag. Were it still 0, the daemon would take the closed socket for a failure and open
  // the port again.
  stopping_.store(1);
  StopDaemon();
  std::lock_guard<std::mutex> hold(console_.Lock());
  console_.FreeAll();
  pending_key_ = 0;
  return 1;
}

void AdminManagementService::StopDaemon() {
  listening_.Close();
  uint32_t thread = daemon_thread_.load();
  if (thread == 0) return;
  ThreadMessage message;
  message.code = 1;
  // The daemon reads messages only after it leaves its loop, so its answer can lag by a retry
  // pause of 500 ms, well within the 10000 ms allowed here. If no answer comes in that time, the
  // thread is ended by force.
  if (!ThreadLib::SendWithTimeout(thread, &message, kStopAnswerMs)) {
    ThreadLib::SuspendThread(thread);
    ThreadLib::TerminateThread(thread);
  }
  daemon_thread_.store(0);
}

int32_t AdminManagementService::DaemonThread(void* service) {
  return static_cast<AdminManagementService*>(service)->ManagementNetworkDaemon();
}

// The outer loop opens the listening socket and the inner one accepts until that socket fails.
// Each failure closes it and builds it anew after a pause; a stop leaves the loops and is answered
// at the end.
int32_t AdminManagementService::ManagementNetworkDaemon() {
  int failures = 0;
  while (!stopping_.load()) {
    if (listening_.Create() && listening_.Bind(kPort) && listening_.Listen()) {
      for (;;) {
        // The daemon's until a worker's answer says it took it over, also
        // when the stop, waiting for the daemon, ends it inside the post.
        std::unique_ptr<Socket> accepted(listening_.Accept());
        if (!accepted) break;
        // The post returns as soon as the worker has answered, which it does before serving, so a
        // slow console does not hold up the next accept.
        if (Post(2, kMessageServe, accepted.get()) == kServeAnswer) {
          static_cast<void>(accepted.release());  // the worker's now
        } else {
          accepted->Close();
        }
      }
    }
    if (stopping_.load()) break;
    listening_.Close();
    // The count runs over the daemon's whole life and is not reset by a successful accept. If the
    // port cannot be opened at all, 600 failures with 599 pauses of 500 ms between them make about
    // five minutes of trying.
    if (++failures >= kMaxAcceptFailures) {
      // Cleared because this thread will not read messages any more: StopDaemon then returns at
      // once instead of waiting for an answer, and a new start may create another daemon.
      daemon_thread_.store(0);
      return 0;
    }
    platform::Sleep(kAcceptRetryMs);
  }
  // The stop's message: answer it, so the stop knows the daemon is done.
  ThreadMessage message;
  uint32_t sender = ThreadLib::Receive(&message);
  daemon_thread_.store(0);
  ThreadMessage answer;
  answer.code = 1;
  if (sender) ThreadLib::Reply(sender, &answer);
  return 1;
}

// ---- messages -------------------------------------------------------------

int32_t AdminManagementService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  NameWorker("AdminManagementService::Worker");
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  switch (code) {
    case kMessageServe: {
      auto* socket = count > 1 ? reinterpret_cast<Socket*>(words[1]) : nullptr;
      // Taken over only once the daemon has this answer: a stop that
      // answered it first, or that ends this worker before it answered,
      // leaves the socket to the daemon.
      if (AnswerPoster(*this, poster, kServeAnswer) && socket) Serve(socket);
      return 1;
    }
    case kMessageLoginCheck: {
      NameWorker("AdminManagementService::LoginCheck");
      // Six words: the code, the user name, the secret, the connected flag and the two places
      // where the error code and the key are written.
      if (count < 6) break;
      const auto* user = reinterpret_cast<const String*>(words[1]);
      const auto* secret = reinterpret_cast<const String*>(words[2]);
      const bool connected = words[3] != 0;
      auto* error_code = reinterpret_cast<int32_t*>(words[4]);
      auto* key = reinterpret_cast<uint32_t*>(words[5]);
      const uint32_t accepted = LoginCheck(*user, *secret, connected, *error_code);
      *key = accepted;
      // The poster's words are gone once it is answered.
      AnswerPoster(*this, poster, accepted != 0 ? 1 : 0);
      return accepted != 0;
    }
    case kMessageAttachConsole: {
      NameWorker("AdminManagementService::AttachConsole");
      if (count < 3) break;
      int result =
          AttachConsole(reinterpret_cast<Socket*>(words[1]), static_cast<uint32_t>(words[2]));
      AnswerPoster(*this, poster, result);
      return result;
    }
    case kMessageCheckSessionKey: {
      NameWorker("AdminManagementService::CheckSessionKey");
      if (count < 2) break;
      int result = CheckSessionKey(static_cast<uint32_t>(words[1]));
      AnswerPoster(*this, poster, result);
      return result;
    }
    case kMessageDropConsole: {
      NameWorker("AdminManagementService::DropConsole");
      auto* socket = count > 1 ? reinterpret_cast<Socket*>(words[1]) : nullptr;
      // Answered before DropConsole takes the lock, so the thread that reported the drop does not
      // wait for it.
      AnswerPoster(*this, poster, 1);
      DropConsole(socket);
      return 1;
    }
    default:
      break;
  }
  AnswerPoster(*this, poster, 0);
  return 0;
}

uint32_t AdminManagementService::LoginCheck(const String& user_name,
                                            const String& ticket_or_password, bool connected,
                                            int32_t& error_code) {
  // Swapped in under the settings lock, so a changed "RootPassword" applies.
  application_.ReloadServerSettings();
  // Held from here until the new key is stored, so two logins arriving together cannot both find
  // the place free. The settings are reloaded before it, which keeps that load from delaying key
  // checks.
  std::lock_guard<std::mutex> hold(console_.Lock());
  // The default for a wrong user name or a wrong ticket. Only a wrong password and an occupied
  // console replace it below.
  error_code = kErrorRefused;
  if (!user_name.EqualsIgnoreCase(String(kConsoleUserName))) return 0;
  if (connected) {
    String identifier;
    GetMachineIdentifier(identifier);
    if (identifier.IsEmpty() || ticket_or_password != identifier) return 0;
  } else {
    // An empty administrator password logs nobody in.
    String root_password = application_.GetServerSettings().root_password;
    if (root_password.IsEmpty() || ticket_or_password != root_password) {
      error_code = kErrorWrongPassword;
      return 0;
    }
  }
  // Only a caller who proved the secret learns that a console is connected.
  if (console_.Current() || pending_key_ != 0) {
    error_code = kErrorOtherConsole;
    return 0;
  }
  uint32_t key = platform::RandomNonZeroWord();
  // From now on other logins are refused, until AttachConsole uses this key or gives it up.
  pending_key_ = key;
  return key;
}

int AdminManagementService::AttachConsole(Socket* socket, uint32_t key) {
  std::lock_guard<std::mutex> hold(console_.Lock());
  if (key == 0 || key != pending_key_) return 0;
  // Cleared before the socket is looked at, so a key works for one attach at most. With key 7
  // pending, a call with a null socket and 7 returns 0 but leaves nothing pending, and the next
  // login can succeed.
  pending_key_ = 0;
  if (!socket) return 0;
  return console_.Attach(socket, key) ? 1 : 0;
}

int AdminManagementService::CheckSessionKey(uint32_t key) {
  std::lock_guard<std::mutex> hold(console_.Lock());
  // Zero stands for no pending login, so without this test a request carrying key 0 would match an
  // idle pending_key_.
  if (key == 0) return 0;
  // The login's answer goes out before its connection is attached, and a
  // console may send its next request at once: the key it was answered
  // with counts from then on (a key not yet sent cannot be known: it is
  // random).
  if (key == pending_key_) return 1;
  return console_.Current() != nullptr && key == console_.Key() ? 1 : 0;
}

void AdminManagementService::DropConsole(Socket* socket) {
  std::lock_guard<std::mutex> hold(console_.Lock());
  console_.Dropped(socket);
}

bool AdminManagementService::PostCheckSessionKey(uint32_t key) {
  return Post(2, kMessageCheckSessionKey, key) == 1;
}

// ---- one connection -------------------------------------------------------

bool AdminManagementService::IsPeerAllowed(const char* address, const ServerSettings& settings) {
  if (String(address) == kLoopbackAddress) return true;
  if (settings.remote_administration_enabled == 0) return false;
  const String* listed[] = {&settings.manageable_ip1, &settings.manageable_ip2,
                            &settings.manageable_ip3};
  for (const String* entry : listed) {
    // The first empty entry ends the list: an address in the third entry is not reached while the
    // second is empty. Entries are compared as whole text, so ranges or wildcards do not match.
    if (entry->IsEmpty()) return false;
    if (*entry == address) return true;
  }
  return false;
}

bool AdminManagementService::IsPeerAllowed(Socket* socket) {
  char address[kAddressBytes] = {};
  // A peer whose address cannot be read is refused.
  if (!socket->GetPeerAddress(address, sizeof address)) return false;
  if (String(address) == kLoopbackAddress) return true;
  // Works on a copy of the settings held in memory and does not reload them; LoginCheck is where a
  // reload happens.
  ServerSettings settings = application_.GetServerSettings();
  if (settings.remote_administration_enabled != 0) application_.Print(kRemoteCheckText);
  return IsPeerAllowed(address, settings);
}

// A header with the wrong protocol word is still answered, with status 0, while one that does not
// arrive gets no answer. True means the go-ahead has really been sent, so the console may send
// what comes next.
bool AdminManagementService::ReadHeader(Socket* socket, MessageHeader& header) {
  if (!ReceiveHeader(socket, &header, kReceiveSeconds)) return false;
  bool accepted = IsProtocolWord(header.version_word, kManagementProduct);
  if (!SendReply(socket, kManagementProtocolWord, accepted ? 1 : 0, nullptr)) return false;
  return accepted;
}

void AdminManagementService::Serve(Socket* accepted) {
  // The worker's until the request ends (also by a stop that terminates
  // it), or the console session's after a successful MC_CONNECT.
  std::unique_ptr<Socket> owned(accepted);
  Socket* socket = owned.get();
  bool kept = false;
  MessageHeader header;
  // The peer check comes first, so a refused address is closed without a single byte of answer.
  if (IsPeerAllowed(socket) && ReadHeader(socket, header)) {
    switch (header.type_or_status) {
      case kGetInformation:
        NameWorker("GET_INFORMATION");
        GetInformation(socket, header);
        break;
      case kSetInformation:
        NameWorker("SET_INFORMATION");
        SetInformation(socket, header);
        break;
      case kServerAction:
        NameWorker("SERVER_ACTION");
        ServerAction(socket, header);
        break;
      case kConnect:
        NameWorker("MC_CONNECT");
        kept = Connect(socket);
        break;
      // An unknown request type has already had its go-ahead from ReadHeader; it is closed without
      // a further answer.
      default:
        break;
    }
  }
  if (kept) {
    static_cast<void>(owned.release());  // the console's session keeps it
  } else {
    socket->Close();
  }
}

void AdminManagementService::GetInformation(Socket* socket, const MessageHeader& header) {
  TaggedRecord request;
  if (!ReceiveRecord(socket, header.body_length, kMaxBodyBytes, kReceiveSeconds, request)) return;
  int32_t key = 0;
  int32_t type = 0;
  // The tests run in order, so the key check is posted only when the record holds both fields and
  // the type fits. Keys travel as signed integers: 4294967280 is read as -16, and the cast turns
  // it back.
  bool valid = request.FindInt("SessionKey", key) && request.FindInt("InformationType", type) &&
               type == kInformationAdministration &&
               PostCheckSessionKey(static_cast<uint32_t>(key));
  bool sent = false;
  if (valid) {
    TaggedRecord settings;
    application_.GetAdministrationSettings().ToTaggedRecord(settings);
    sent = SendReply(socket, kManagementProtocolWord, 1, &settings);
  } else {
    sent = SendReply(socket, kManagementProtocolWord, 0, nullptr);
  }
  // Serve closes the socket as soon as this returns; the wait gives the console up to 60 s to read
  // the answer and close first.
  if (sent) socket->WaitForPeerClose(kCloseWaitSeconds);
}

void AdminManagementService::SetInformation(Socket* socket, const MessageHeader& header) {
  TaggedRecord request;
  if (!ReceiveRecord(socket, header.body_length, kMaxBodyBytes, kReceiveSeconds, request)) return;
  int32_t key = 0;
  int32_t type = 0;
  int32_t size = 0;
  // The result is not tested: a record without this item leaves the size at 0, and the request
  // then gets its go-ahead followed by status 0.
  request.FindInt("TDSize", size);
  bool valid = request.FindInt("SessionKey", key) && request.FindInt("InformationType", type) &&
               type == kInformationAdministration &&
               PostCheckSessionKey(static_cast<uint32_t>(key));
  if (!SendReply(socket, kManagementProtocolWord, valid ? 1 : 0, nullptr) || !valid) return;

  bool taken = false;
  if (size != 0) {
    TaggedRecord data;
    // A negative size becomes a huge unsigned one, -1 turning into 4294967295, far above the limit
    // of 16384 passed along with it.
    if (!ReceiveRecord(socket, static_cast<uint32_t>(size), kMaxBodyBytes, kReceiveSeconds, data)) {
      SendReply(socket, kManagementProtocolWord, 0, nullptr);
      return;
    }
    // The record is applied to a copy, which then replaces the shared settings in one step under
    // their lock, so other threads do not read a half-applied set.
    AdministrationSettings settings = application_.GetAdministrationSettings();
    settings.FromTaggedRecord(data);
    application_.SetAdministrationSettings(settings);
    taken = true;
  }
  if (!SendReply(socket, kManagementProtocolWord, taken ? 1 : 0, nullptr)) return;
  socket->WaitForPeerClose(kCloseWaitSeconds);
  // The new values already count in memory; only writing them out waits until the console has
  // closed or the 60 s are over.
  if (taken) application_.SaveAdministrationSettings();
}

void AdminManagementService::ServerAction(Socket* socket, const MessageHeader& header) {
  TaggedRecord request;
  if (!ReceiveRecord(socket, header.body_length, kMaxBodyBytes, kReceiveSeconds, request)) return;
  int32_t key = 0;
  int32_t action = 0;
  bool valid = request.FindInt("SessionKey", key) && request.FindInt("Action", action) &&
               PostCheckSessionKey(static_cast<uint32_t>(key));
  // Stays 0 when the record or the key is not valid, so the common answer at the end reports the
  // refusal.
  int32_t status = 0;
  if (valid) {
    ServerMonitoringService& monitor = application_.Monitor();
    const String& server = application_.GetServerServiceName();
    switch (action) {
      case kActionReboot:
        // Answered before the reboot is posted, since the machine may go down before a later
        // answer got out. This case returns by itself and so skips the common answer.
        if (!SendReply(socket, kManagementProtocolWord, 1, nullptr)) return;
        application_.Print("Rebooting...");
        monitor.PostReboot();
        socket->WaitForPeerClose(kCloseWaitSeconds);
        return;
      case kActionStart:
        application_.Print("Starting...");
        status = application_.StartNamedService(server);
        // The monitor resumes whatever the start returned, while the console still gets the
        // start's own result.
        monitor.PostResume();
        break;
      case kActionStop:
        application_.Print("Stopping...");
        // The server is not stopped behind a monitor that still checks it.
        status = monitor.PostPause() == 1 ? application_.StopNamedServiceAndWait(server) : 0;
        break;
      default:
        status = 1;
        break;
    }
  }
  // Start and stop block until the service has settled, so the console may wait some time for this
  // status.
  if (SendReply(socket, kManagementProtocolWord, static_cast<uint32_t>(status), nullptr)) {
    socket->WaitForPeerClose(kCloseWaitSeconds);
  }
}

// Proves the login on this connection in steps: send a cookie, receive the enciphered record,
// compare the cookie, have the login checked, answer, then attach. False leaves the socket to
// Serve, which closes it.
bool AdminManagementService::Connect(Socket* socket) {
  // Drawn afresh for each connection. The login record must repeat it, so a record made for
  // another connection's cookie is dropped.
  uint32_t cookie = platform::RandomNonZeroWord();
  uint8_t cookie_bytes[4];
  StoreLittleEndian32(cookie_bytes, cookie);
  if (cookie == 0 || !socket->SendAll(cookie_bytes, sizeof cookie_bytes)) return false;

  MessageHeader header;
  if (!ReceiveHeader(socket, &header, kReceiveSeconds)) return false;
  TaggedRecord answer;
  uint32_t key = 0;
  // A header without a body skips the login: the key stays 0 and the console gets status 0 with an
  // empty record.
  if (header.body_length != 0) {
    ByteBuffer body;
    if (!ReceiveBody(socket, header.body_length, kMaxBodyBytes, kReceiveSeconds, body))
      return false;
    ByteBuffer key_bytes;
    CipherKeyTable().GetKey(key_bytes, CipherKeyTable::kAdministrationLogin);
    Cipher cipher;
    cipher.SetKey(key_bytes);
    ByteBuffer plain;
    cipher.DecryptBuffer(plain, body);
    TaggedRecord login;
    if (!login.Parse(plain)) return false;

    String user_name = login.GetString("UserName");
    int32_t connected = 0;
    // A missing or zero flag selects the password, so the ticket is read only when the console
    // asks for that way explicitly.
    bool with_ticket = login.FindInt("IsVRNConnected", connected) && connected != 0;
    String secret = login.GetString(with_ticket ? "SessionTicket" : "Password");
    int32_t returned_cookie = 0;
    if (!login.FindInt("Cookie", returned_cookie) ||
        static_cast<uint32_t>(returned_cookie) != cookie) {
      return false;  // closed without an answer
    }
    int32_t error_code = kErrorRefused;
    // The key comes back through its own word: a post that the stop cut
    // short answers 1 and leaves it 0.
    if (Post(6, kMessageLoginCheck, &user_name, &secret, with_ticket ? 1 : 0, &error_code, &key) !=
        1)
      key = 0;
    if (key != 0) {
      answer.SetUInt("SessionKey", key);
    } else {
      answer.SetInt("ErrorCode", error_code);
    }
  }
  // Sent before the attach. If sending fails, the post below carries a null socket, which makes
  // AttachConsole clear the pending key; left in place, it would refuse later logins as if another
  // console were there.
  bool sent = SendReply(socket, kManagementProtocolWord, key != 0 ? 1 : 0, &answer);
  if (key == 0) return false;
  // A login that was not answered gives its key up again.
  return Post(3, kMessageAttachConsole, sent ? socket : nullptr, key) == 1;
}
