/*
 * Frames one request per connection on the caller's thread: the header is read a word at a time,
 * its version judged, and a go-ahead or a refusal sent before a body is received.
 * ReadRequestHeader has to come first, since it yields the version word that replies repeat and
 * the length that ReceiveRequestBody needs. Failure replies are ordinary replies with status 0 and
 * a one-entry record. Login records also pass through ciphers keyed once per process, the one
 * state kept between calls.
 */
#include "server/network/ClientProtocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"

namespace {

struct RequestName {
  uint32_t type;
  const char* name;
};

// NetworkService::Serve drops a request whose type has no row here, even when a handler is
// registered for it, so a new request type needs a row as well as a handler.
constexpr RequestName kRequestNames[] = {
    {kRequestVersionUpgrade, "VERSIONUPGRADE"},
    {kRequestStatusUpdateNotifyForward, "STATUSUPDATENOTIFYFORWARD"},
    {kRequestSessionLogin, "SESSIONLOGIN"},
    {kRequestProxyCall, "PROXYCALL"},
    {kRequestProxyAnswer, "PROXYANSWER"},
    {kRequestNoteUpload, "NOTEUPLOAD"},
    {kRequestNoteDownload, "NOTEDOWNLOAD"},
    {kRequestSystemMessageDownload, "SYSTEMMESSAGEDOWNLOAD"},
    {kRequestAccountCreate, "ACCOUNTCREATE"},
    {kRequestAccountLookup, "ACCOUNTLOOKUP"},
    {kRequestAccountUpdate, "ACCOUNTUPDATE"},
    {kRequestPasswordChange, "PASSWORDCHANGE"},
    {kRequestContactInvite, "CONTACTINVITE"},
    {kRequestContactSearch, "CONTACTSEARCH"},
    {kRequestPresenceSubscribe, "PRESENCESUBSCRIBE"},
    {kRequestPresenceUnsubscribe, "PRESENCEUNSUBSCRIBE"},
    {kRequestPrivacyReply, "PRIVACYREPLY"},
    {kRequestPrivacyRequest, "PRIVACYREQUEST"},
    {kRequestPrivacyUpdate, "PRIVACYUPDATE"},
    {kRequestStatusLookup, "STATUSLOOKUP"},
    {kRequestStatusUpdate, "STATUSUPDATE"},
    {kRequestWatcherListRetrieve, "WATCHERLISTRETRIEVE"},
};

constexpr int kClientProduct = 1;
constexpr int kServedMajor = 2;

// How the version rules answer a client's word.
enum class VersionVerdict { kAccepted, kOlder, kNewer, kInvalid };

VersionVerdict JudgeVersion(uint32_t word) {
  ProtocolVersion version;
  if (!version.SetWord(word) || version.GetProduct() != kClientProduct) {
    return VersionVerdict::kInvalid;
  }
  const int major = version.GetMajor();
  const int minor = version.GetMinor();
  if (major == 0) return minor == 0 ? VersionVerdict::kAccepted : VersionVerdict::kOlder;
  if (major == 1) return VersionVerdict::kOlder;
  if (major == kServedMajor) {
    return minor == 0 ? VersionVerdict::kAccepted : VersionVerdict::kNewer;
  }
  return VersionVerdict::kNewer;
}

// Leaves `word` untouched when the four bytes do not all arrive.
bool ReceiveWord(Socket& socket, uint32_t& word, int timeout_seconds) {
  uint8_t bytes[4];
  if (!socket.ReceiveExact(bytes, sizeof bytes, timeout_seconds)) return false;
  // Assembled by shifts, so the host's byte order does not matter: bytes 11 27 00 00 (hex) give
  // 0x2711, which is 10001. The casts come before the shifts because a plain byte would promote to
  // signed int, and one of 0x80 or more would reach the sign bit when shifted by 24.
  word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

// The refusal of an older client: the raw text under its own word, sent
// only once its whole header has arrived.
void RefuseOlder(Socket& socket, uint32_t word, int timeout_seconds) {
  uint32_t type = 0;
  uint32_t length = 0;
  // Both values are read only to take them off the socket; nothing looks at them.
  if (!ReceiveWord(socket, type, timeout_seconds) ||
      !ReceiveWord(socket, length, timeout_seconds)) {
    return;
  }
  // sizeof counts the terminating zero, so 15 - 1 leaves the 14 characters that go out.
  const uint32_t text_length = sizeof kUnknownVersionText - 1;
  if (SendMessage(&socket, word, 0, kUnknownVersionText, text_length)) {
    WaitForRequestClose(socket, timeout_seconds);
  }
}

// The refusal with a failure record under the server's word, sent without
// reading the rest of the client's header.
void RefuseWithRecord(Socket& socket, uint32_t code, int timeout_seconds) {
  SendFailure(socket, ServerClientProtocolWord(), code);
  WaitForRequestClose(socket, timeout_seconds);
}

// The context keyed with the built-in key of `key_index`, keyed once per
// process (keying costs more than a login record's deciphering) and only
// read afterwards, so every thread may use it; null for an index without a
// key or a context that could not be keyed.
const Cipher* KeyedCipher(int key_index) {
  struct Contexts {
    Cipher cipher[CipherKeyTable::kKeyCount];
    Contexts() {
      for (int i = 0; i < CipherKeyTable::kKeyCount; ++i) {
        ByteBuffer key;
        CipherKeyTable().GetKey(key, i);
        // A key that does not take is not reported here; the IsKeyed test below turns that context
        // into null for its callers.
        cipher[i].SetKey(key);
      }
    }
  };
  // The first caller builds all contexts while concurrent callers wait for it, as the language
  // guarantees for a local static.
  static const Contexts contexts;
  if (key_index < 0 || key_index >= CipherKeyTable::kKeyCount) return nullptr;
  const Cipher& cipher = contexts.cipher[key_index];
  return cipher.IsKeyed() ? &cipher : nullptr;
}

}  // namespace

const char* ClientRequestName(uint32_t type) {
  for (const RequestName& entry : kRequestNames) {
    if (entry.type == type) return entry.name;
  }
  return nullptr;
}

uint32_t ServerClientProtocolWord() {
  ProtocolVersion version;
  version.Build(kClientProduct, kServedMajor, 0);
  return version.GetWord();
}

int ReadRequestHeader(Socket& socket, MessageHeader& header, int timeout_seconds) {
  uint32_t word = 0;
  if (!ReceiveWord(socket, word, timeout_seconds)) return 0;
  switch (JudgeVersion(word)) {
    case VersionVerdict::kAccepted:
      break;
    case VersionVerdict::kOlder:
      RefuseOlder(socket, word, timeout_seconds);
      return 0;
    case VersionVerdict::kNewer:
      RefuseWithRecord(socket, kErrorNewerVersion, timeout_seconds);
      return 0;
    case VersionVerdict::kInvalid:
      RefuseWithRecord(socket, kErrorGeneral, timeout_seconds);
      return 0;
  }
  uint32_t type = 0;
  uint32_t length = 0;
  if (!ReceiveWord(socket, type, timeout_seconds) ||
      !ReceiveWord(socket, length, timeout_seconds)) {
    return 0;
  }
  // Filled before the go-ahead is sent, so `header` can hold values even when the result is 0. The
  // length is still unchecked here; ReceiveRequestBody applies the limit.
  SetHeader(&header, word, type, length);
  return SendGoAhead(&socket, word) ? 1 : 0;
}

bool ReceiveBody(Socket& socket, ByteBuffer& body, int timeout_seconds) {
  return socket.ReceiveExact(body.Data(), body.Length(), timeout_seconds);
}

bool SendBodyAtRate(Socket& socket, const uint8_t* bytes, uint32_t count, uint32_t piece_size,
                    uint32_t bytes_per_second) {
  // A piece size of 0 would never advance `sent` and the loop would not end. With a count of 0 a
  // null pointer is fine and the call succeeds.
  if (count > 0 && (bytes == nullptr || piece_size == 0)) return false;
  for (uint32_t sent = 0; sent < count;) {
    // 10 bytes in pieces of 4 go out as 4, 4 and 2.
    const uint32_t piece = std::min(piece_size, count - sent);
    if (!socket.SendAllAtRate(bytes + sent, piece, bytes_per_second)) return false;
    sent += piece;
  }
  return true;
}

BodyReceipt ReceiveRequestBody(Socket& socket, uint32_t length, ByteBuffer& body, uint32_t limit,
                               int timeout_seconds) {
  if (length == 0) return BodyReceipt::kEmpty;
  // The limit is inclusive: with the default, 1048576 bytes pass and 1048577 do not.
  if (length > limit || !body.Allocate(length)) return BodyReceipt::kTooLarge;
  return ReceiveBody(socket, body, timeout_seconds) ? BodyReceipt::kReceived
                                                    : BodyReceipt::kNotReceived;
}

bool SendReply(Socket& socket, uint32_t version_word, uint32_t status, const TaggedRecord& record) {
  return SendMessage(&socket, version_word, status, record.Data(), record.Length());
}

bool SendFailure(Socket& socket, uint32_t version_word, uint32_t code) {
  TaggedRecord record;
  record.SetInt(kErrorCodeKey, static_cast<int32_t>(code));
  return SendReply(socket, version_word, 0, record);
}

void WaitForRequestClose(Socket& socket, int timeout_seconds) {
  socket.WaitForPeerClose(timeout_seconds);
}

// An index without a usable key gives an empty buffer, so callers must test for that before
// sending.
ByteBuffer EncipherRecord(int key_index, const TaggedRecord& record) {
  ByteBuffer out;
  if (const Cipher* cipher = KeyedCipher(key_index)) cipher->EncryptBuffer(out, record.ToBuffer());
  return out;
}

bool DecipherRecord(int key_index, const ByteBuffer& bytes, TaggedRecord& record) {
  const Cipher* cipher = KeyedCipher(key_index);
  if (cipher == nullptr) return false;
  ByteBuffer plain;
  cipher->DecryptBuffer(plain, bytes);
  // Failed deciphering is recognised by an empty result, which is rejected before Parse sees it.
  return !plain.IsEmpty() && record.Parse(plain) != 0;
}

String PeerAddress(Socket& socket) {
  // A dotted IPv4 address needs at most 16 bytes with its terminator.
  char buffer[64] = {};
  if (!socket.GetPeerAddress(buffer, sizeof buffer)) return String();
  return String(buffer);
}
