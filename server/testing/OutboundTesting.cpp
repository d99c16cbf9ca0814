/*
 * Plays both ends around an outbound job: the recording host takes what the job hands to the
 * server, and the fake peer takes what it sends over the network. The host keeps its records under
 * one mutex and gives them out as copies, so a test can read while other threads still write. The
 * peer's single thread accepts connections in turn and finishes each script before it takes the
 * next.
 */
#include "server/testing/OutboundTesting.h"

#include <chrono>

#include "accounts/ContactAddress.h"
#include "foundation/ProtocolVersion.h"

void RecordingOutboundHost::AcceptSession(uint32_t key) {
  std::lock_guard<std::mutex> hold(lock_);
  sessions_.insert(key);
}

int RecordingOutboundHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  std::lock_guard<std::mutex> hold(lock_);
  // A key that was not accepted gives 0 and leaves no entry, so SentMessages holds only sends that
  // returned 1.
  if (sessions_.count(session_key) == 0) return 0;
  sent_.push_back({session_key, std::string(body.View())});
  return 1;
}

void RecordingOutboundHost::DeleteWatcher(const String& user, const ContactAddress& watcher) {
  std::lock_guard<std::mutex> hold(lock_);
  deleted_.push_back(user.Str() + " " + watcher.Key().Str());
}

void RecordingOutboundHost::CompleteStatusBroadcast(const String& user) {
  std::lock_guard<std::mutex> hold(lock_);
  completed_.push_back(user.Str());
  changed_.notify_all();
}

void RecordingOutboundHost::Log(const LogRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  logs_.push_back(record);
  changed_.notify_all();
}

std::vector<RecordingOutboundHost::Sent> RecordingOutboundHost::SentMessages() {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_;
}
std::vector<LogRecord> RecordingOutboundHost::Logs() {
  std::lock_guard<std::mutex> hold(lock_);
  return logs_;
}
std::vector<std::string> RecordingOutboundHost::DeletedWatchers() {
  std::lock_guard<std::mutex> hold(lock_);
  return deleted_;
}
std::vector<std::string> RecordingOutboundHost::Completions() {
  std::lock_guard<std::mutex> hold(lock_);
  return completed_;
}

bool RecordingOutboundHost::WaitForLogs(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  // The count is checked before sleeping, so records that came earlier satisfy the wait at once.
  return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return logs_.size() >= count; });
}

FakePeer::FakePeer(Script script) : script_(std::move(script)) {
  if (listener_.Create() && listener_.Bind(0) && listener_.Listen()) port_ = listener_.LocalPort();
  // Started in the body, once all members are built: the thread uses lock_ and connections_, which
  // are declared after thread_.
  thread_ = std::thread([this] {
    for (int number = 0;; ++number) {
      Socket* connection = listener_.Accept();
      if (connection == nullptr) return;
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++connections_;
      }
      // Runs without lock_ held, since Accept takes that mutex itself to store a body.
      script_(*connection, number);
      delete connection;
    }
  });
}

FakePeer::~FakePeer() {
  // Closing the listener ends the accept loop; without it the join would wait on a thread still
  // accepting. A script that is running finishes first.
  listener_.Close();
  thread_.join();
}

int FakePeer::Connections() {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_;
}

std::vector<std::string> FakePeer::Bodies() {
  std::lock_guard<std::mutex> hold(lock_);
  return bodies_;
}

bool FakePeer::ReceiveRequest(Socket& connection, MessageHeader& header) {
  return ReceiveHeader(&connection, &header, 10);
}

bool FakePeer::Answer(Socket& connection, uint32_t word, uint32_t status,
                      const TaggedRecord& record) {
  ByteBuffer body;
  record.Serialize(body);
  MessageHeader header;
  SetHeader(&header, word, status, body.Length());
  return SendHeader(&connection, header) && SendBody(&connection, body.Data(), body.Length());
}

void FakePeer::Redirect(Socket& connection, const char* server) {
  MessageHeader header;
  if (!ReceiveRequest(connection, header)) return;
  TaggedRecord refusal;
  refusal.SetInt("ErrorCode", 15);
  refusal.SetString("ErrorReason", server);
  // Status 0 comes where the go-ahead was due, so the request's body is never read.
  Answer(connection, ClientWord(2, 0), 0, refusal);
}

void FakePeer::Accept(Socket& connection) {
  MessageHeader header;
  if (!ReceiveRequest(connection, header)) return;
  const uint32_t word = ClientWord(2, 0);
  if (!Answer(connection, word, 1, TaggedRecord())) return;
  std::string body(header.body_length, '\0');
  if (!connection.ReceiveExact(body.data(), body.size(), 10)) return;
  {
    // Stored before the last reply, so a sender that has seen success finds its body in Bodies.
    std::lock_guard<std::mutex> hold(lock_);
    bodies_.push_back(body);
  }
  Answer(connection, word, 1, TaggedRecord());
}

uint32_t ClientWord(int major, int minor) {
  ProtocolVersion version;
  version.Build(1, major, minor);
  return version.GetWord();
}
