/*
 * Runs the console's exchanges with a server and with its administration service, one call per
 * exchange, on the calling thread. The basic pattern is a header that announces a length, a
 * success reply as go-ahead, the bytes themselves, and another success reply. Ordinary requests go
 * through Request, which owns its socket for one exchange. The logins, the system message and the
 * live user list run their own sequences on the caller's socket, built from the same connect,
 * header, reply and record helpers. Both protocols share this code and differ in port, connect
 * budget, request types and login record.
 */
#include "console/services/ManagementClient.h"

#include <cstring>

#include "accounts/AccountEntry.h"
#include "accounts/DirectoryUpdate.h"
#include "console/services/ConsoleWindows.h"
#include "console/services/ManagementProtocol.h"
#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/Listener.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"

namespace {

// Handed to ReceiveHeader where a number of seconds is expected; only the live user list's wait
// for changes gets here.
constexpr int kNoTimeLimit = -1;

// Overwrites a buffer that held a password before it is freed.
void Wipe(ByteBuffer& buffer) {
  // Through a volatile pointer the compiler has to carry out the stores; plain writes to a buffer
  // that is about to be freed could be optimised away.
  volatile uint8_t* bytes = buffer.Data();
  for (uint32_t i = 0; i < buffer.Length(); ++i) bytes[i] = 0;
}

// Turns the record into bytes and enciphers them with the key of that index. The plain bytes and
// the key are wiped before their buffers go; the record itself stays filled, so the callers clear
// it. They take an empty `out` as failure.
void Encipher(int key_index, const TaggedRecord& record, ByteBuffer& out) {
  ByteBuffer key;
  CipherKeyTable().GetKey(key, key_index);
  Cipher cipher;
  cipher.SetKey(key);
  ByteBuffer plain = record.ToBuffer();
  cipher.EncryptBuffer(out, plain);
  Wipe(plain);
  Wipe(key);
}

// Maps a refusal to the codes of LoginRecord: "ErrorCode" 3 gives 3 and 5 gives 2. Any other
// value, including the 0 left when no refusal could be read, keeps `current`, which both logins
// have set to 1 (unavailable).
int16_t LoginCode(int32_t error_code, int16_t current) {
  if (error_code == management_protocol::kErrorConsoleLoggedIn) return 3;
  if (error_code == management_protocol::kErrorPassword) return 2;
  return current;
}

}  // namespace

// The waits are copied, so a later change to the caller's ProtocolTimeouts does not reach this
// client. The windows are only pointed to and must outlive it.
ManagementClient::ManagementClient(uint32_t version_word, const ProtocolTimeouts& timeouts,
                                   ConsoleWindows* windows)
    : version_word_(version_word), timeouts_(timeouts), windows_(windows) {}

// SetWord comes first: the parts are compared only for a word it has accepted.
bool ManagementClient::IsManagementWord(uint32_t word) {
  ProtocolVersion version;
  return version.SetWord(word) && version.GetProduct() == 2 && version.GetMajor() == 2 &&
         version.GetMinor() == 0;
}

bool ManagementClient::ReceiveHeaderUntimed(Socket* socket, MessageHeader* header) {
  return ReceiveHeader(socket, header, kNoTimeLimit);
}

int ManagementClient::ConnectServer(const String& host, Socket* socket, Semaphore* cancel) {
  return Connect(Port::kServer, host, socket, cancel);
}

int ManagementClient::ConnectAdminService(const String& host, Socket* socket, Semaphore* cancel) {
  return Connect(Port::kAdmin, host, socket, cancel);
}

int ManagementClient::TryConnectServer(const String& host, Socket* socket, Semaphore* cancel) {
  return TryConnect(kServerPort, timeouts_.server_connect_ms, host, socket, cancel);
}

int ManagementClient::TryConnectAdminService(const String& host, Socket* socket,
                                             Semaphore* cancel) {
  return TryConnect(kAdminPort, timeouts_.admin_connect_ms, host, socket, cancel);
}

// With the default waits a host that cannot be reached goes: attempt 1, close, 100 ms pause, new
// socket, attempt 2, close, 100 ms pause, 0. The pause also follows the last attempt, so a cancel
// is still noticed there. After failed attempts the socket comes back closed, unless creating the
// new one is what failed.
int ManagementClient::Connect(Port port, const String& host, Socket* socket, Semaphore* cancel) {
  if (!socket || !cancel) return 0;
  for (int attempt = 1;; ++attempt) {
    const int connected = port == Port::kServer ? TryConnectServer(host, socket, cancel)
                                                : TryConnectAdminService(host, socket, cancel);
    if (connected) return 1;
    socket->Close();
    if (cancel->Wait(timeouts_.connect_step_ms) == 1) {
      cancel->Release();  // it stays signalled for whoever looks next
      return 0;
    }
    if (attempt >= kConnectAttempts) return 0;
    // The failed attempt's socket was closed above, so the next attempt needs a new one in the
    // same object.
    if (!socket->Create()) return 0;
  }
}

// The budget is counted in steps, not measured by a clock: 1000 ms with steps of 100 ms gives one
// poll at once and then at most ten waits, each followed by a poll. The step must be above zero,
// or the budget would never run down.
int ManagementClient::TryConnect(int port, int64_t budget_ms, const String& host, Socket* socket,
                                 Semaphore* cancel) {
  // A zero wait only looks at the signal, so an attempt cancelled beforehand ends without touching
  // the socket.
  if (cancel->Wait(0) == 1) {
    cancel->Release();
    return 0;
  }
  if (!socket->IsValid() && !socket->Create()) return 0;
  // Non-blocking mode lets the connect return at once, so that the loop below can watch `cancel`.
  // Each exit from here on switches back to blocking mode, which the later sends and receives are
  // given.
  socket->SetNonBlocking(1);
  if (socket->Connect(host.CStr(), port)) {
    socket->SetNonBlocking(0);
    return 1;
  }
  // "Would block" means that the connect is under way; another error ends the attempt without
  // using up the budget.
  if (socket->GetLastError() != Socket::kErrorWouldBlock) {
    socket->SetNonBlocking(0);
    return 0;
  }
  int connected = socket->PollConnected();
  while (!connected && budget_ms > 0) {
    if (cancel->Wait(timeouts_.connect_step_ms) == 1) {
      cancel->Release();
      socket->SetNonBlocking(0);
      return 0;
    }
    budget_ms -= timeouts_.connect_step_ms;
    connected = socket->PollConnected();
  }
  socket->SetNonBlocking(0);
  return connected;
}

// Leaves the body of a successful reply unread: the caller must take header->body_length bytes
// before the next reply can be read. `untimed` covers the header only; a refusal's body still has
// the reply wait. When no header came or its version word is wrong, `error` keeps code 0, which
// tells such a failure from a refusal with a code.
int ManagementClient::ReceiveReply(Socket* socket, MessageHeader* header, ReplyError* error,
                                   bool untimed) {
  *error = ReplyError();
  const bool received = untimed ? ReceiveHeaderUntimed(socket, header)
                                : ReceiveHeader(socket, header, timeouts_.reply_seconds);
  if (!received) return 0;
  if (!IsManagementWord(header->version_word)) return 0;
  if (header->type_or_status == MessageHeader::kStatusSuccess) return 1;
  if (header->body_length != 0) {
    TaggedRecord record;
    // A refusal whose body is too long or unreadable still counts as a refusal, only without its
    // code and reason.
    if (ReceiveRecord(socket, header->body_length, timeouts_.reply_seconds, &record)) {
      record.FindInt("ErrorCode", error->code);
      if (record.Contains("ErrorReason")) error->reason = record.GetString("ErrorReason");
    }
  }
  return 0;
}

int ManagementClient::ReceiveAdminReply(Socket* socket, MessageHeader* header, ReplyError* error) {
  return ReceiveReply(socket, header, error, false);
}

bool ManagementClient::SendRequestHeader(Socket* socket, uint32_t type, uint32_t length) {
  MessageHeader header;
  SetHeader(&header, version_word_, type, length);
  return SendHeader(socket, header);
}

// A length of 0 reads nothing from the socket and parses an empty record, so callers that need
// content test for 0 themselves.
bool ManagementClient::ReceiveRecord(Socket* socket, uint32_t length, int seconds,
                                     TaggedRecord* record) {
  if (length > kMaxBodyBytes) return false;
  if (length == 0) return record->Parse(nullptr, 0) == 1;
  ByteBuffer body(length);
  // A buffer of another size than asked for must not be filled, as ReceiveExact is told to write
  // `length` bytes into it.
  if (body.Length() != length) return false;
  if (!socket->ReceiveExact(body.Data(), length, seconds)) return false;
  return record->Parse(body) == 1;
}

void ManagementClient::ShowWarning(const char* text) {
  if (windows_) windows_->ShowWarningBox(text);
}

// Without `data` two replies must succeed, the go-ahead and the one to the body; with `data` there
// is a third. `on_refusal` also runs when a reply times out or is not valid, then with code 0, so
// it has to test the code before it shows anything.
int ManagementClient::Request(Port port, const String& host, uint32_t type,
                              const TaggedRecord& body, const TaggedRecord* data,
                              TaggedRecord* answer,
                              const std::function<void(const ReplyError&)>& on_refusal) {
  if (host.IsEmpty()) return 0;
  Socket socket;
  Semaphore never;  // no cancel for ordinary items
  // The steps sit in a lambda so that each early return still passes the Close below.
  auto step = [&]() -> int {
    if (!Connect(port, host, &socket, &never)) return 0;
    MessageHeader header;
    ReplyError error;
    auto reply = [&]() -> bool {
      if (ReceiveReply(&socket, &header, &error, false) == 1) return true;
      if (on_refusal) on_refusal(error);
      return false;
    };
    if (!SendRequestHeader(&socket, type, body.Length()) || !reply()) return 0;
    if (!socket.SendAll(body.Data(), body.Length()) || !reply()) return 0;
    if (data && (!socket.SendAll(data->Data(), data->Length()) || !reply())) return 0;
    // Every reply overwrites `header`, so at this point it describes the last one, whose body is
    // the answer.
    if (answer && !ReceiveRecord(&socket, header.body_length, timeouts_.reply_seconds, answer))
      return 0;
    return 1;
  };
  const int result = step();
  socket.Close();
  return result;
}

// `code` is set to 1 before anything else and a success does not reset it, so the return value
// decides and `code` matters only on 0. Failures after the connect leave the socket open for the
// caller to close.
int ManagementClient::LoginServer(const String& host, const String& password, Socket* socket,
                                  Semaphore* cancel, int16_t* code, int32_t* session_key,
                                  String* ticket) {
  *code = 1;
  if (!socket || !cancel) return 0;
  TaggedRecord login;
  login.SetString("UserName", kServerUser);
  login.SetString("Password", password);
  if (!ConnectServer(host, socket, cancel)) return 0;
  MessageHeader header;
  ReplyError error;
  if (!SendRequestHeader(socket, management_protocol::kLoginManagementConsole, 0)) return 0;
  if (ReceiveReply(socket, &header, &error, false) != 1) {
    *code = LoginCode(error.code, *code);
    return 0;
  }
  // The go-ahead is followed by four bytes, lowest first: 01 02 00 00 is 513. The number goes back
  // inside the enciphered record, which is why the record can be enciphered only now.
  uint8_t cookie[4];
  if (!socket->ReceiveExact(cookie, sizeof cookie, timeouts_.reply_seconds)) return 0;
  login.SetUInt("Cookie", LoadLittleEndian32(cookie));
  ByteBuffer enciphered;
  Encipher(CipherKeyTable::kManagementLoginRequest, login, enciphered);
  // Cleared before the test below, so that a failed encipherment also leaves no filled login
  // record behind.
  login.Clear();
  if (enciphered.Length() == 0) return 0;
  if (!SendRequestHeader(socket, 1, enciphered.Length()) ||
      !socket->SendAll(enciphered.Data(), enciphered.Length())) {
    return 0;
  }
  if (ReceiveReply(socket, &header, &error, false) != 1) {
    *code = LoginCode(error.code, *code);
    return 0;
  }
  // This body is enciphered, so ReceiveRecord, which parses what it reads, cannot take it. Its
  // length limit and buffer check are therefore repeated here, and an empty body is refused.
  if (header.body_length == 0 || header.body_length > kMaxBodyBytes) return 0;
  ByteBuffer body(header.body_length);
  if (body.Length() != header.body_length ||
      !socket->ReceiveExact(body.Data(), body.Length(), timeouts_.reply_seconds)) {
    return 0;
  }
  ByteBuffer key;
  CipherKeyTable().GetKey(key, CipherKeyTable::kManagementLoginReply);
  Cipher cipher;
  cipher.SetKey(key);
  ByteBuffer plain;
  cipher.DecryptBuffer(plain, body);
  TaggedRecord reply;
  if (reply.Parse(plain) != 1) return 0;
  // Both values must be present before either output is written, so a failed login leaves the
  // caller's key and ticket as they were.
  int32_t new_key = 0;
  if (!reply.FindInt("SessionKey", new_key) || !reply.Contains("SessionTicket")) return 0;
  *session_key = new_key;
  *ticket = reply.GetString("SessionTicket");
  return 1;
}

namespace {

// The body of the information requests of both protocols: the session, the
// kind of information and, for a change, the size of the record that follows.
TaggedRecord InformationBody(int32_t key, int32_t type, const TaggedRecord* data) {
  TaggedRecord body;
  body.SetInt("SessionKey", key);
  body.SetInt("InformationType", type);
  // Request sends the data record without a header of its own, so this field is where the receiver
  // learns its length: a record of 40 bytes gives "TDSize" 40. CreateUser and SendSystemMessage
  // announce theirs the same way.
  if (data != nullptr) body.SetUInt("TDSize", data->Length());
  return body;
}

}  // namespace

int ManagementClient::GetInformation(const String& host, int32_t key, int32_t type,
                                     TaggedRecord* answer) {
  TaggedRecord body = InformationBody(key, type, nullptr);
  return Request(Port::kServer, host, management_protocol::kGetInformation, body, nullptr, answer);
}

int ManagementClient::SetInformation(const String& host, int32_t key, int32_t type,
                                     const TaggedRecord& data) {
  TaggedRecord body = InformationBody(key, type, &data);
  return Request(Port::kServer, host, management_protocol::kSetInformation, body, &data, nullptr,
                 [this](const ReplyError& error) {
                   // Only this refusal is explained to the user; other failures show up just as
                   // the result 0. The box is requested from within Request, before its socket is
                   // closed.
                   if (error.code == management_protocol::kErrorNotPermitted && windows_) {
                     windows_->ShowInformationBox(error.reason);
                   }
                 });
}

// The account follows as the data record, so the server gives three success replies before this
// returns 1.
int ManagementClient::CreateUser(const String& host, int32_t key, const TaggedRecord& account) {
  TaggedRecord body;
  body.SetInt("SessionKey", key);
  body.SetUInt("TDSize", account.Length());
  return Request(Port::kServer, host, management_protocol::kCreateAccount, body, &account, nullptr);
}

// All names travel in the one string, passed on as the caller built it; there is no data record.
int ManagementClient::DeleteUsers(const String& host, int32_t key, const String& user_name_list) {
  TaggedRecord body;
  body.SetString("UserNameList", user_name_list);
  body.SetInt("SessionKey", key);
  return Request(Port::kServer, host, management_protocol::kRemoveAccount, body, nullptr, nullptr);
}

// Percentages of 30, 70 and 100 reach the listener as 30, 70 and -1: the 100 ends the loop and is
// reported as done. Exactly one closing value is sent, also when the host is empty or there is no
// socket.
int ManagementClient::SendSystemMessage(const String& host, int32_t key, const TaggedRecord& data,
                                        Socket* socket, Listener* progress) {
  // The number itself is carried in the pointer argument, so the listener must convert it back and
  // never follow it.
  auto tell = [progress](intptr_t value) {
    if (progress) progress->OnEvent(reinterpret_cast<void*>(value));
  };
  auto run = [&]() -> int {
    if (host.IsEmpty() || !socket) return 0;
    Semaphore never;
    if (!ConnectServer(host, socket, &never)) return 0;
    TaggedRecord body;
    body.SetInt("SessionKey", key);
    body.SetUInt("TDSize", data.Length());
    MessageHeader header;
    ReplyError error;
    if (!SendRequestHeader(socket, management_protocol::kSendSystemMessage, body.Length()))
      return 0;
    if (ReceiveReply(socket, &header, &error, false) != 1) return 0;
    if (!socket->SendAll(body.Data(), body.Length())) return 0;
    if (ReceiveReply(socket, &header, &error, false) != 1) return 0;
    if (!socket->SendAll(data.Data(), data.Length())) return 0;
    if (ReceiveReply(socket, &header, &error, false) != 1) return 0;
    for (;;) {
      // The header of each progress reply has to arrive within the ordinary reply wait; the longer
      // progress wait applies to its body.
      if (ReceiveReply(socket, &header, &error, false) != 1 || header.body_length == 0) return 0;
      TaggedRecord record;
      if (!ReceiveRecord(socket, header.body_length, timeouts_.progress_seconds, &record)) return 0;
      int32_t percent = 0;
      if (!record.FindInt("Percent", percent)) return 0;
      if (percent == 100) return 1;
      tell(percent);
    }
  };
  const int result = run();
  if (socket) socket->Close();
  if (result == 1) {
    tell(kProgressDone);
  } else {
    // Whatever failed, the request was accepted: the sending dialog waits
    // for this word to end.
    tell(kProgressFailed);
    ShowWarning(kSystemMessageFailed);
  }
  return result;
}

// Does not return 1 on any path, since the list has no regular end. The events handed to `updates`
// are locals of this call, so a listener that needs one after OnEvent returns has to copy it.
int ManagementClient::WatchUsers(const String& host, int32_t key, Socket* socket, Semaphore* cancel,
                                 Listener* updates, const std::function<void()>& initial_done) {
  if (host.IsEmpty() || !socket || !cancel) return 0;
  if (!ConnectServer(host, socket, cancel)) return 0;
  // A stop that came while the connection was being made closed a socket
  // that the connect replaced: it is seen here.
  if (cancel->Wait(0) == 1) {
    cancel->Release();
    return 0;
  }
  TaggedRecord body;
  body.SetInt("SessionKey", key);
  MessageHeader header;
  ReplyError error;
  if (!SendRequestHeader(socket, management_protocol::kObserveDirectoryUpdate, body.Length()))
    return 0;
  if (ReceiveReply(socket, &header, &error, false) != 1) return 0;
  if (!socket->SendAll(body.Data(), body.Length())) return 0;
  if (ReceiveReply(socket, &header, &error, false) != 1 || header.body_length == 0) return 0;
  TaggedRecord first;
  if (!ReceiveRecord(socket, header.body_length, timeouts_.reply_seconds, &first)) return 0;
  const uint32_t total = first.GetUInt("Total");
  // The accounts follow the first record without reply headers, each as a four-byte little-endian
  // length and then its record. A "Total" of 3 means three such pairs.
  for (uint32_t i = 0; i < total; ++i) {
    uint8_t length_bytes[4];
    if (!socket->ReceiveExact(length_bytes, sizeof length_bytes, timeouts_.reply_seconds)) return 0;
    const uint32_t length = LoadLittleEndian32(length_bytes);
    // ReceiveRecord would take a length of 0 as an empty record, so it is refused here.
    if (length == 0) return 0;
    TaggedRecord record;
    if (!ReceiveRecord(socket, length, timeouts_.reply_seconds, &record)) return 0;
    // The received record is not passed on as it is: the event holds only what AccountEntry writes
    // with PublicToTaggedRecord.
    AccountEntry entry;
    entry.FromTaggedRecord(record);
    TaggedRecord info;
    entry.PublicToTaggedRecord(info);
    DirectoryUpdate event;
    event.Set(info, DirectoryUpdate::kInsert, DirectoryUpdate::kRuntime);
    if (updates) updates->OnEvent(&event);
  }
  // Runs after the last account and before the first change is read, also when the list was empty.
  if (initial_done) initial_done();
  for (;;) {
    // Changes can be any time apart, so this header has no time limit. `cancel` is not looked at
    // from here on: the loop ends when a reply or its record cannot be had, for example once the
    // socket is closed.
    if (ReceiveReply(socket, &header, &error, true) != 1 || header.body_length == 0) return 0;
    TaggedRecord record;
    if (!ReceiveRecord(socket, header.body_length, timeouts_.reply_seconds, &record)) return 0;
    DirectoryUpdate event;
    event.FromTaggedRecord(record);
    if (updates) updates->OnEvent(&event);
  }
}

// `login` is taken by value, so adding the cookie and clearing the record do not touch the
// caller's copy. As in LoginServer, `code` still holds 1 after a success, and a failure after the
// connect leaves the socket open.
int ManagementClient::LoginAdminService(const String& host, TaggedRecord login, Socket* socket,
                                        Semaphore* cancel, int16_t* code, int32_t* session_key) {
  *code = 1;
  if (!socket || !cancel) return 0;
  if (!ConnectAdminService(host, socket, cancel)) return 0;
  MessageHeader header;
  ReplyError error;
  // This announces the length of the record before the cookie is added; the length of what is
  // really sent goes out in the second header, after the encipherment.
  if (!SendRequestHeader(socket, admin_protocol::kConnect, login.Length())) return 0;
  if (ReceiveAdminReply(socket, &header, &error) != 1) {
    *code = LoginCode(error.code, *code);
    return 0;
  }
  uint8_t cookie[4];
  if (!socket->ReceiveExact(cookie, sizeof cookie, timeouts_.reply_seconds)) return 0;
  login.SetUInt("Cookie", LoadLittleEndian32(cookie));
  ByteBuffer enciphered;
  Encipher(CipherKeyTable::kAdministrationLogin, login, enciphered);
  login.Clear();
  if (enciphered.Length() == 0) return 0;
  if (!SendRequestHeader(socket, 1, enciphered.Length()) ||
      !socket->SendAll(enciphered.Data(), enciphered.Length())) {
    return 0;
  }
  if (ReceiveAdminReply(socket, &header, &error) != 1) {
    *code = LoginCode(error.code, *code);
    return 0;
  }
  TaggedRecord reply;
  // Unlike the server's login reply, this one is a plain record and can go through ReceiveRecord;
  // it brings a session key but no ticket is looked for.
  if (!ReceiveRecord(socket, header.body_length, timeouts_.reply_seconds, &reply)) return 0;
  int32_t new_key = 0;
  if (!reply.FindInt("SessionKey", new_key)) return 0;
  *session_key = new_key;
  return 1;
}

int ManagementClient::GetAdminInformation(const String& host, int32_t key, int32_t type,
                                          TaggedRecord* answer) {
  TaggedRecord body = InformationBody(key, type, nullptr);
  return Request(Port::kAdmin, host, admin_protocol::kGetInformation, body, nullptr, answer);
}

// No refusal handler is given, so a change that is not permitted shows no box here and is known
// only by the result 0.
int ManagementClient::SetAdminInformation(const String& host, int32_t key, int32_t type,
                                          const TaggedRecord& data) {
  TaggedRecord body = InformationBody(key, type, &data);
  return Request(Port::kAdmin, host, admin_protocol::kSetInformation, body, &data, nullptr);
}

// The action is part of the body, so two success replies make the result 1. That result tells that
// the service accepted the request; nothing here waits for the action's outcome.
int ManagementClient::SendAction(const String& host, int32_t key, int32_t action) {
  TaggedRecord body;
  body.SetInt("Action", action);
  body.SetInt("SessionKey", key);
  return Request(Port::kAdmin, host, admin_protocol::kServerAction, body, nullptr, nullptr);
}
