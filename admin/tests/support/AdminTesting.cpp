/*
 * Surrounds the administration service with what its tests need: registry values, runs of vdq, a
 * messaging server below it and a console above it. FakeServer's accept thread gives each
 * connection a Serve thread, which walks through request, go-ahead, challenge, enciphered login
 * and reply, and leaves early where the behaviour says so. Logins, sessions and workers are shared
 * under one mutex, while behaviour, stop flag and connection count are atomic. AdminClient works
 * in sequence on one socket: Begin must get a go-ahead before a body is sent and ReadAnswer takes
 * the result.
 */
#include "admin/tests/support/AdminTesting.h"

#include <chrono>
#include <sstream>

#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ServerSettings.h"
#include "platform/Registry.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/WaitUntil.h"

namespace admin_testing {

namespace {

constexpr int kWaitSeconds = 5;

// The length in the header tells the receiver how many bytes follow, so header and body are taken
// from the same record.
bool SendRecord(Socket* socket, uint32_t word, uint32_t status, const TaggedRecord& record) {
  MessageHeader header;
  SetHeader(&header, word, status, record.Length());
  return SendHeader(socket, header) && SendBody(socket, record.Data(), record.Length());
}

bool ReceiveRecordBody(Socket* socket, uint32_t length, TaggedRecord& record) {
  ByteBuffer body(length);
  // A length of 0 skips the receive, and Parse then decides on the empty buffer.
  if (length > 0 && !socket->ReceiveExact(body.Data(), length, kWaitSeconds)) return false;
  return record.Parse(body) != 0;
}

void Encipher(int key_index, const TaggedRecord& record, ByteBuffer& out) {
  ByteBuffer key;
  CipherKeyTable().GetKey(key, key_index);
  Cipher cipher;
  cipher.SetKey(key);
  cipher.Encrypt(out, record.Data(), record.Length());
}

}  // namespace

void WriteInstallationRecord() {
  platform::RegistryKey key;
  std::string path = std::string(kProductRegistryKey) + "\\Installation";
  key.Create(platform::RegistryRoot::kLocalMachine, path, platform::kRegistryReadWrite);
  key.SetString("InstallationDirectory", "C:\\Program Files\\Vantrel");
}

void WriteServerSettings(const std::string& root_password, int remote_enabled,
                         const std::vector<std::string>& manageable) {
  platform::RegistryKey key;
  key.Create(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
             platform::kRegistryReadWrite);
  ServerSettings settings;
  settings.root_password = String(root_password);
  settings.remote_administration_enabled = remote_enabled;
  String* ips[] = {&settings.manageable_ip1, &settings.manageable_ip2, &settings.manageable_ip3};
  // At most three addresses are used and further ones are ignored. With two, the third field stays
  // as constructed.
  for (size_t i = 0; i < manageable.size() && i < 3; ++i) *ips[i] = String(manageable[i]);
  settings.Save();
}

ProgramResult RunVdq(const std::vector<std::string>& args) {
  platform::ChildProcess child;
  ProgramResult result;
  // A program that cannot be started shows as status -1 with empty output, the defaults of
  // ProgramResult.
  if (!child.Start(VDQ_PROGRAM, args)) return result;
  result.status = child.Wait(platform::kTestPatienceMs);
  result.out = child.Output();
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // A final newline adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitFor(const std::function<bool()>& done, int64_t ms) {
  return platform::WaitUntil(done, ms);
}

// ---- FakeServer -------------------------------------------------------------

FakeServer::FakeServer(ServerBehaviour behaviour) : behaviour_(behaviour) {
  bool ok = listening_.Create() && listening_.Bind(5000) && listening_.Listen();
  // The thread starts only when the port is ready; otherwise acceptor_ is not joinable, which the
  // destructor checks for.
  if (ok) acceptor_ = std::thread([this] { Run(); });
}

// The order matters: the flag is set first so that the loops can end, and the acceptor is joined
// before workers_ is taken, so no worker can be added afterwards.
FakeServer::~FakeServer() {
  stopping_.store(true);
  listening_.Close();
  if (acceptor_.joinable()) acceptor_.join();
  DropSessions();
  std::vector<std::thread> workers;
  {
    // The threads are moved out so that the joins run without the lock. A worker still in Serve
    // may need lock_ to store its login, and joining it while holding the lock would deadlock.
    std::lock_guard<std::mutex> hold(lock_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

void FakeServer::Run() {
  while (!stopping_.load()) {
    Socket* accepted = listening_.Accept();
    if (!accepted) break;
    connections_.fetch_add(1);
    std::lock_guard<std::mutex> hold(lock_);
    workers_.emplace_back([this, accepted] { Serve(accepted); });
  }
}

void FakeServer::Serve(Socket* raw) {
  // Every early return below drops the only reference and so destroys the socket; a session that
  // is kept lives on through the copy in sessions_.
  std::shared_ptr<Socket> socket(raw);
  // Read once, so SetBehaviour affects later connections and not an exchange that is already past
  // this point.
  ServerBehaviour behaviour = behaviour_.load();
  if (behaviour == ServerBehaviour::kCloseAtOnce) return;
  MessageHeader request;
  if (!ReceiveHeader(socket.get(), &request, kWaitSeconds) || request.type_or_status != 10000)
    return;
  if (behaviour == ServerBehaviour::kSilent) {
    while (!stopping_.load() && socket->IsConnected()) socket->WaitForPeerClose(1);
    return;
  }
  MessageHeader go_ahead;
  uint32_t word =
      behaviour == ServerBehaviour::kWrongWord ? kManagementProtocolWord : kClientProtocolWord;
  // Only kRefuseGoAhead sends status 0. kWrongWord keeps status 1, so the word is the one thing
  // wrong with its go-ahead.
  SetHeader(&go_ahead, word, behaviour == ServerBehaviour::kRefuseGoAhead ? 0 : 1, 0);
  const bool challenges =
      behaviour == ServerBehaviour::kAccept || behaviour == ServerBehaviour::kRefuse ||
      behaviour == ServerBehaviour::kNoCookie || behaviour == ServerBehaviour::kAcceptAndDrop;
  if (!SendHeader(socket.get(), go_ahead) || !challenges) {
    // Waiting here lets the client act on the go-ahead and close first, instead of meeting a close
    // from this side.
    socket->WaitForPeerClose(kWaitSeconds);
    return;
  }
  const uint32_t cookie = 0x1234567;
  TaggedRecord challenge;
  challenge.SetString("RemoteIPAddress", String("127.0.0.1"));
  if (behaviour != ServerBehaviour::kNoCookie) challenge.SetUInt("Cookie", cookie);
  if (!SendRecord(socket.get(), kClientProtocolWord, 1, challenge)) return;
  MessageHeader body_header;
  if (!ReceiveHeader(socket.get(), &body_header, kWaitSeconds)) return;
  ByteBuffer body(body_header.body_length);
  if (!socket->ReceiveExact(body.Data(), body.Length(), kWaitSeconds)) return;
  ByteBuffer key;
  CipherKeyTable().GetKey(key, CipherKeyTable::kClientLogin);
  Cipher cipher;
  cipher.SetKey(key);
  ByteBuffer plain;
  cipher.DecryptBuffer(plain, body);
  TaggedRecord login;
  login.Parse(plain);
  {
    // The login is stored before any reply goes out, so a test that has seen the outcome also
    // finds the record in Logins.
    std::lock_guard<std::mutex> hold(lock_);
    logins_.push_back(login);
  }
  if (behaviour == ServerBehaviour::kRefuse) {
    TaggedRecord refusal;
    refusal.SetInt("ErrorCode", 7);
    refusal.SetString("ErrorReason", String("no such account"));
    SendRecord(socket.get(), kClientProtocolWord, 0, refusal);
    socket->WaitForPeerClose(kWaitSeconds);
    return;
  }
  TaggedRecord reply;
  reply.SetUInt("SessionKey", 77);
  reply.SetInt("NumberOfNotes", 0);
  reply.SetInt("NumberOfSystemMessages", 0);
  if (!SendRecord(socket.get(), kClientProtocolWord, 1, reply)) return;
  if (behaviour == ServerBehaviour::kAcceptAndDrop) {
    // The delay runs from 0 to 6 ms with the connection count, so the drop meets the client at
    // varying moments: a count of 8 gives 1 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(connections_.load() % 7));
    socket->Close();
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  sessions_.push_back(socket);
}

std::vector<TaggedRecord> FakeServer::Logins() {
  std::lock_guard<std::mutex> hold(lock_);
  return logins_;
}

size_t FakeServer::LoginCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return logins_.size();
}

void FakeServer::DropSessions() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& s : sessions_) s->Close();
  sessions_.clear();
}

int FakeServer::OpenSessions() {
  std::lock_guard<std::mutex> hold(lock_);
  int open = 0;
  for (auto& s : sessions_) {
    unsigned char byte = 0;
    int count = 0;
    // Beats may be waiting; the peer's close shows as a failed poll.
    bool alive = true;
    // Polling stops at a failure or when nothing is waiting. The cap of 64 keeps a peer that goes
    // on sending from holding lock_ without end; such a session counts as open.
    for (int i = 0; i < 64 && alive; ++i) {
      alive = s->PollByte(&byte, &count);
      if (count == 0) break;
    }
    if (alive) ++open;
  }
  return open;
}

// ---- AdminClient --------------------------------------------------------------

int AdminClient::Begin(uint32_t type, uint32_t length, uint32_t word) {
  // The daemon may still be on its way to listening.
  if (!WaitFor([&] { return socket_.Connect("127.0.0.1", 5015) || (socket_.Close(), false); }))
    return -1;
  MessageHeader header;
  // A word of 0 selects the management word, so 0 itself cannot be sent as a word.
  SetHeader(&header, word ? word : kManagementProtocolWord, type, length);
  if (!SendHeader(&socket_, header)) return -1;
  MessageHeader answer;
  if (!ReceiveHeader(&socket_, &answer, kWaitSeconds)) return -1;
  return static_cast<int>(answer.type_or_status);
}

// The body is read even when the caller passes null, so that a following answer starts at its own
// header. On failure the caller's record is left untouched.
int AdminClient::ReadAnswer(TaggedRecord* record) {
  MessageHeader answer;
  if (!ReceiveHeader(&socket_, &answer, kWaitSeconds)) return -1;
  TaggedRecord body;
  if (!ReceiveRecordBody(&socket_, answer.body_length, body)) return -1;
  if (record) *record = body;
  return static_cast<int>(answer.type_or_status);
}

// After the go-ahead come four bare cookie bytes, then a second header that carries the enciphered
// length. The record is taken by value, so adding the cookie leaves the caller's copy alone.
int AdminClient::Login(TaggedRecord login, TaggedRecord& answer, int64_t cookie_delta) {
  if (Begin(20103, login.Length()) != 1) return -1;
  uint8_t cookie_bytes[4];
  if (!socket_.ReceiveExact(cookie_bytes, 4, kWaitSeconds)) return -1;
  uint32_t cookie = LoadLittleEndian32(cookie_bytes);
  // The sum wraps at 32 bits. With cookie 100, a delta of 1 sends 101 and 4294967295 sends 99; -1
  // cannot mean one less because it leaves the cookie out.
  if (cookie_delta != -1) login.SetUInt("Cookie", cookie + static_cast<uint32_t>(cookie_delta));
  ByteBuffer enciphered;
  Encipher(CipherKeyTable::kAdministrationLogin, login, enciphered);
  MessageHeader header;
  SetHeader(&header, kManagementProtocolWord, 1, enciphered.Length());
  if (!SendHeader(&socket_, header) || !SendBody(&socket_, enciphered.Data(), enciphered.Length()))
    return -1;
  return ReadAnswer(&answer);
}

// A refused go-ahead and a lost connection both give -1; a test that must tell them apart calls
// Begin itself.
int AdminClient::Request(uint32_t type, const TaggedRecord& body, TaggedRecord* answer) {
  if (Begin(type, body.Length()) != 1) return -1;
  if (!SendBody(&socket_, body.Data(), body.Length())) return -1;
  return ReadAnswer(answer);
}

// Two rounds on one connection: the size is announced and answered, then the bare data is sent and
// answered. The second status is -1 when the first is not 1. Without send_size no data goes out,
// yet a second answer is still awaited.
std::pair<int, int> AdminClient::SetInformation(uint32_t key, const TaggedRecord& data,
                                                bool send_size) {
  TaggedRecord body;
  body.SetUInt("SessionKey", key);
  body.SetInt("InformationType", 1);
  if (send_size) body.SetUInt("TDSize", data.Length());
  int first = Request(20101, body);
  if (first != 1) return {first, -1};
  if (send_size && data.Length() > 0 && !SendBody(&socket_, data.Data(), data.Length()))
    return {first, -1};
  return {first, ReadAnswer(nullptr)};
}

bool AdminClient::PeerClosed() {
  unsigned char byte = 0;
  int count = 0;
  // Bytes still waiting do not count as a close; polling goes on until it fails or the time, here
  // converted to milliseconds, runs out.
  return WaitFor([&] { return !socket_.PollByte(&byte, &count); }, kWaitSeconds * 1000);
}

TaggedRecord ConsoleLogin(const std::string& user, const std::string& password) {
  TaggedRecord login;
  login.SetString("UserName", String(user));
  login.SetInt("IsVRNConnected", 0);
  login.SetString("Password", String(password));
  return login;
}

TaggedRecord TicketLogin(const std::string& ticket) {
  TaggedRecord login;
  login.SetString("UserName", String("#wag"));
  login.SetInt("IsVRNConnected", 1);
  login.SetString("SessionTicket", String(ticket));
  return login;
}

}  // namespace admin_testing
