/*
 * Drives a server through whole client exchanges and reports how each one ended. Every request
 * opens a connection of its own, sends a header, waits for status 1 and only then sends its body;
 * the longer requests go on with more steps on the same connection. The steps must keep their
 * order, because both sides read one byte stream and a skipped or extra read would shift
 * everything after it. An Answer is reused from step to step, so the callers decide when an
 * earlier reply may still count. Pushes are read separately, from a session that is already logged
 * in.
 */
#include "server/testing/ProtocolClient.h"

#include <chrono>
#include <thread>

#include "foundation/ByteBuffer.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "platform/testing/WaitUntil.h"
#include "server/network/ClientProtocol.h"
#include "server/network/NetworkService.h"
#include "server/testing/LoginTesting.h"

namespace {

// Limits one receive, not a whole request: an exchange of several steps may take longer in all.
constexpr int kReceiveSeconds = 10;
// The first byte of a framed message on a session connection; smaller
// bytes are beats.
constexpr uint8_t kFrameMarker = 250;

// A connection of one request, with the steps every request shares.
class RequestConnection {
 public:
  // A connection that never succeeds is not reported here. It shows at the first SendHeader, which
  // checks IsConnected, so the request ends as unanswered.
  RequestConnection(const std::string& host, int patience_ms) {
    platform::WaitUntil(
        [&] {
          if (socket_.Connect(host.c_str(), NetworkService::kNetworkPort)) return true;
          socket_.Close();
          return false;
        },
        patience_ms);
  }

  bool SendHeader(uint32_t type_or_status, uint32_t length) {
    MessageHeader header;
    header.version_word = kClientProtocolWord;
    header.type_or_status = type_or_status;
    header.body_length = length;
    // The leading :: reaches the free function, which this member's name hides.
    return socket_.IsConnected() && ::SendHeader(&socket_, header);
  }
  bool SendRecord(const TaggedRecord& record) {
    return SendBody(&socket_, record.Data(), record.Length());
  }
  // The header and, when it announces one, the record of a reply.
  bool ReceiveAnswer(Answer& answer) {
    MessageHeader header;
    if (!ReceiveHeader(&socket_, &header, kReceiveSeconds)) return false;
    // Status and record are overwritten as the reply is read, but answered is left alone on
    // failure. A caller that reuses an Answer must clear the flag itself.
    answer.status = header.type_or_status;
    // A reply without a body would otherwise keep the record of the step before.
    answer.record.Clear();
    if (header.body_length != 0) {
      ByteBuffer body(header.body_length);
      if (!socket_.ReceiveExact(body.Data(), body.Length(), kReceiveSeconds) ||
          answer.record.Parse(body) == 0) {
        return false;
      }
    }
    answer.answered = true;
    return true;
  }
  // Header, go-ahead and body of a request.
  bool Begin(uint32_t type, const TaggedRecord& body) {
    // The go-ahead goes into a local Answer. A request refused at this point therefore ends as
    // unanswered for the caller, without the server's error record.
    Answer go_ahead;
    return SendHeader(type, body.Length()) && ReceiveAnswer(go_ahead) && go_ahead.status == 1 &&
           SendRecord(body);
  }
  bool ReceiveWord(uint32_t& value) {
    uint8_t bytes[4];
    if (!socket_.ReceiveExact(bytes, 4, kReceiveSeconds)) return false;
    value = LoadLittleEndian32(bytes);
    return true;
  }
  bool ReceiveBytes(uint32_t length, ByteBuffer& bytes) {
    bytes = ByteBuffer(length);
    // A zero length is complete without a read, so an empty item does not touch the socket.
    return length == 0 || socket_.ReceiveExact(bytes.Data(), length, kReceiveSeconds);
  }
  // A u32 length and that many bytes of a record.
  bool ReceiveSizedRecord(TaggedRecord& record) {
    uint32_t length = 0;
    ByteBuffer bytes;
    return ReceiveWord(length) && ReceiveBytes(length, bytes) && record.Parse(bytes) != 0;
  }
  // A u32 count and that many sized records, after a reply: the answer
  // counts as answered only when all of them came.
  void ReceiveRecords(Answer& answer, std::vector<TaggedRecord>* records) {
    uint32_t count = 0;
    answer.answered = ReceiveWord(count);
    // Stops at the first record that fails: with a count of 3 and a broken second record, the
    // third is not read and answered ends false. A count of 0 leaves it true. Without a list the
    // records are still read, then dropped.
    for (uint32_t i = 0; answer.answered && i < count; ++i) {
      TaggedRecord record;
      answer.answered = ReceiveSizedRecord(record);
      if (records != nullptr) records->push_back(record);
    }
  }

 private:
  Socket socket_;
};

TaggedRecord AddressRecord(const std::string& requestee, const std::string& requestee_server,
                           const std::string& requester, const std::string& requester_server) {
  TaggedRecord record;
  record.SetString("RequesteeUserName", String(requestee));
  record.SetString("RequesteeServerName", String(requestee_server));
  record.SetString("RequesterUserName", String(requester));
  record.SetString("RequesterServerName", String(requester_server));
  return record;
}

TaggedRecord SessionRecord(const std::string& user, uint32_t session_key) {
  TaggedRecord record;
  record.SetString("UserName", String(user));
  record.SetUInt("SessionKey", session_key);
  return record;
}

}  // namespace

ProtocolClient::ProtocolClient(std::string host, int patience_ms)
    : host_(std::move(host)), patience_ms_(patience_ms) {}

Answer ProtocolClient::Request(uint32_t type, const TaggedRecord& body) const {
  RequestConnection connection(host_, patience_ms_);
  Answer answer;
  if (!connection.Begin(type, body) || !connection.ReceiveAnswer(answer)) answer.answered = false;
  return answer;
}

Answer ProtocolClient::CreateAccount(const std::string& user, const std::string& password) const {
  TaggedRecord body;
  body.SetString("UserName", String(user));
  body.SetString("Password", String(password));
  return Request(kRequestAccountCreate, body);
}

Answer ProtocolClient::LookupAccount(const std::string& user, const std::string& requester) const {
  // Both users are given host_ as their server, so the requester counts as a user of the server
  // being asked.
  return Request(kRequestAccountLookup, AddressRecord(user, host_, requester, host_));
}

Answer ProtocolClient::UpdateStatus(const std::string& user, uint32_t session_key, int32_t status,
                                    const std::string& label) const {
  TaggedRecord body = SessionRecord(user, session_key);
  body.SetInt("UserStatus", status);
  body.SetString("StatusLabel", String(label));
  return Request(kRequestStatusUpdate, body);
}

Answer ProtocolClient::RetrieveWatchers(const std::string& user, uint32_t session_key) const {
  return Request(kRequestWatcherListRetrieve, SessionRecord(user, session_key));
}

Answer ProtocolClient::Search(const std::string& requester, const TaggedRecord& criteria,
                              std::vector<TaggedRecord>* profiles) const {
  TaggedRecord asker;
  asker.SetString("RequesterUserName", String(requester));
  asker.SetString("RequesterServerName", String(host_));
  RequestConnection connection(host_, patience_ms_);
  Answer answer;
  // The asker first; once it is taken, the criteria as a step of their own.
  if (!connection.Begin(kRequestContactSearch, asker) || !connection.ReceiveAnswer(answer)) {
    answer.answered = false;
    return answer;
  }
  // A refusal is a full answer: answered stays true, and the error code in the record reaches the
  // caller.
  if (answer.status != 1) return answer;
  // The reply to the asker must not pass for the reply to the search if the next step breaks off.
  answer.answered = false;
  // This header carries 1 in place of a request type, and the criteria follow at once, with no
  // go-ahead in between.
  if (!connection.SendHeader(1, criteria.Length()) || !connection.SendRecord(criteria) ||
      !connection.ReceiveAnswer(answer)) {
    answer.answered = false;
    return answer;
  }
  if (answer.status != 1) return answer;
  // Sets answered anew, so a success reply followed by a broken list does not count as answered.
  connection.ReceiveRecords(answer, profiles);
  return answer;
}

Answer ProtocolClient::Subscribe(const std::string& watchee_list,
                                 std::vector<TaggedRecord>* statuses) const {
  RequestConnection connection(host_, patience_ms_);
  TaggedRecord body;
  body.SetString("WatcheeList", String(watchee_list));
  Answer answer;
  if (!connection.Begin(kRequestPresenceSubscribe, body) || !connection.ReceiveAnswer(answer)) {
    answer.answered = false;
    return answer;
  }
  if (answer.status != 1) return answer;
  connection.ReceiveRecords(answer, statuses);
  return answer;
}

Answer ProtocolClient::UploadNote(const std::string& sender, const std::string& sender_server,
                                  const std::string& addressee, const std::string& text) const {
  TaggedRecord description;
  description.Set("Note", text.data(), static_cast<uint32_t>(text.size()));
  description.SetUInt("NumberOfAttachments", 0);
  description.SetUInt("TotalAttachmentSize", 0);
  TaggedRecord first = AddressRecord(addressee, host_, sender, sender_server);
  // The first body announces the size of the description, so the description must be complete
  // before this line and unchanged after it.
  first.SetUInt("NoteTDSize", description.Length());

  RequestConnection connection(host_, patience_ms_);
  Answer answer;
  // Go-ahead, the speed limit, then one step for the first body, one for
  // the description and the last once the (no) attachments are in.
  const bool done =
      connection.SendHeader(kRequestNoteUpload, first.Length()) &&
      connection.ReceiveAnswer(answer) && answer.status == 1 && connection.ReceiveAnswer(answer) &&
      answer.status == 1 && connection.SendRecord(first) && connection.ReceiveAnswer(answer) &&
      answer.status == 1 && connection.SendRecord(description) &&
      connection.ReceiveAnswer(answer) && answer.status == 1 && connection.ReceiveAnswer(answer);
  // Five replies are read in all. If the exchange breaks off after a good one, answer still holds
  // that step's success, which is withdrawn here. A refusal has another status and is kept with
  // its error record. The last reply's status is not part of done, so Succeeded judges it.
  if (!done && answer.status == 1) answer.answered = false;
  return answer;
}

bool ProtocolClient::DownloadNotes(const std::string& user, uint32_t session_key,
                                   std::vector<std::string>& texts) const {
  TaggedRecord body = SessionRecord(user, session_key);
  body.SetUInt("SpeedLimit", 100 * 1024 * 1024);
  RequestConnection connection(host_, patience_ms_);
  Answer answer;
  // The empty header with status 1, sent after the reply, asks for the notes to follow.
  if (!connection.Begin(kRequestNoteDownload, body) || !connection.ReceiveAnswer(answer) ||
      answer.status != 1 || !connection.SendHeader(1, 0)) {
    return false;
  }
  const uint32_t count = answer.record.GetUInt("NumberOfNotes");
  for (uint32_t i = 0; i < count; ++i) {
    TaggedRecord note;
    if (!connection.ReceiveSizedRecord(note)) return false;
    // Attachments are not returned, but their bytes must be read off, since the next note comes
    // after them in the stream.
    for (uint32_t a = 0; a < note.GetUInt("NumberOfAttachments"); ++a) {
      uint32_t length = 0;
      ByteBuffer attachment;
      if (!connection.ReceiveWord(length) || !connection.ReceiveBytes(length, attachment))
        return false;
    }
    // Texts are appended, never cleared, so those of earlier notes remain in the list even when a
    // later step returns false.
    texts.emplace_back(note.GetBuffer("Note").View());
    if (!connection.SendHeader(1, 0)) return false;
  }
  // One more reply closes the exchange after the last confirmation; with no notes it is read
  // straight away.
  return connection.ReceiveAnswer(answer) && answer.status == 1;
}

bool ReceivePush(LoginClient& session, TaggedRecord& push, int seconds) {
  // Each Receive has a time limit of its own, so without a deadline a steady run of beats would
  // keep the loop going forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string marker = session.Receive(1, seconds);
    if (marker.empty()) return false;
    // The cast matters where char is signed: byte 250 would read as -6 and pass for a beat.
    if (static_cast<uint8_t>(marker[0]) < kFrameMarker) continue;
    const std::string length = session.Receive(4, seconds);
    if (length.size() != 4) return false;
    // The length is little-endian: the bytes 16, 1, 0, 0 give 16 + 256 = 272 bytes of body.
    const std::string body = session.Receive(
        LoadLittleEndian32(reinterpret_cast<const uint8_t*>(length.data())), seconds);
    return push.Parse(body.data(), static_cast<uint32_t>(body.size())) == 1;
  }
  return false;
}
