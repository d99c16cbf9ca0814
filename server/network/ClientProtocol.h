// The framing that every request of the client protocol shares.
//
// Clients, peer servers and the administration service's monitor talk to
// the server over short TCP connections on ports 5000 and 5020, one request
// per connection:
//
//   client  -> server   version word (u32), request type (u32), body length
//                       (u32): the 12-byte MessageHeader, little-endian
//   server  -> client   go-ahead {client's version word, 1, 0}
//   client  -> server   the body: a serialised TaggedRecord of the announced
//                       length
//   server  -> client   reply {client's version word, status, n} and n bytes:
//                       status 1 with the handler's record (n may be 0), or
//                       status 0 with the failure record {"ErrorCode": u32}
//   server              waits up to 60 s for the client to close first
//
// Version words (product 1): 0.0 and 2.0 are served; 0.x and 1.x get the raw
// 14 bytes "UnknownVersion" under a header with their own word; 2.x with x
// above 0, 3.0 and later get "ErrorCode" 2, and a word with a bad checksum or
// of another product "ErrorCode" 0, both under the server's own word 2.0.
//
// Every function here works on the caller's socket and thread; nothing is
// shared, so they are safe from any number of threads at once.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/MessageHeader.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

class Socket;

// The ports of the client protocol (moved by the port offset): requests of
// clients and peer servers, and the account requests.
inline constexpr int kClientNetworkPort = 5000;
inline constexpr int kClientAccountPort = 5020;

// The request types of the client protocol.
enum ClientRequestType : uint32_t {
  kRequestVersionUpgrade = 1,
  kRequestStatusUpdateNotifyForward = 1005,
  kRequestSessionLogin = 10000,
  kRequestProxyCall = 10001,
  kRequestProxyAnswer = 10002,
  kRequestNoteUpload = 10003,
  kRequestNoteDownload = 10004,
  kRequestSystemMessageDownload = 10005,
  kRequestAccountCreate = 10006,
  kRequestAccountLookup = 10007,
  kRequestAccountUpdate = 10008,
  kRequestPasswordChange = 10009,
  kRequestContactInvite = 10010,
  kRequestContactSearch = 10011,
  kRequestPresenceSubscribe = 10012,
  kRequestPresenceUnsubscribe = 10013,
  kRequestPrivacyReply = 10014,
  kRequestPrivacyRequest = 10015,
  kRequestPrivacyUpdate = 10016,
  kRequestStatusLookup = 10017,
  kRequestStatusUpdate = 10018,
  kRequestWatcherListRetrieve = 10019,
};

// The name of a request type ("SESSIONLOGIN"), which the worker serving it
// takes as its thread name; null for a type the protocol does not know.
const char* ClientRequestName(uint32_t type);

// The values of "ErrorCode" in a failure record.
enum ClientErrorCode : uint32_t {
  kErrorGeneral = 0,       // empty body, bad version word, other failure
  kErrorOlderVersion = 1,  // never sent as a record: "UnknownVersion"
  kErrorNewerVersion = 2,
  kErrorSession = 4,  // wrong session key, or no session
  kErrorPassword = 5,
  kErrorCallerUnreachable = 6,  // "PROXYANSWER": the caller is gone
  kErrorUnknownUser = 7,
  kErrorAccountExists = 8,
  kErrorNotPermitted = 9,
  kErrorNoMemory = 11,  // the body could not be allocated
  kErrorNoAnswer = 13,  // "PROXYCALL": nobody answered
  kErrorRedirect = 15,  // peers only: the user lives elsewhere
};

// The time-out of every receive of the framing, and of the closing wait.
inline constexpr int kRequestTimeoutSeconds = 60;

// The largest request body the server takes. Bodies are small tagged
// records (the largest is a note's description with its text); attachments
// travel in pieces after the body. A longer announced length is answered as
// a body that cannot be allocated ("ErrorCode" 11) before anything is
// allocated.
inline constexpr uint32_t kMaxRequestBodyLength = 1024 * 1024;

// The failure record's key and the older client's reply text.
inline constexpr char kErrorCodeKey[] = "ErrorCode";
inline constexpr char kUnknownVersionText[] = "UnknownVersion";

// The server's own word in the client protocol: product 1, version 2.0.
uint32_t ServerClientProtocolWord();

// Reads and checks the request header and answers the go-ahead. 1 when the
// header was read and the go-ahead sent (`header` then holds the client's
// word, the request type and the body length); 0 otherwise, after the
// refusal of the version rules above where one is due. Every receive waits
// at most `timeout_seconds`; a refusal also waits that long for the peer to
// close.
int ReadRequestHeader(Socket& socket, MessageHeader& header,
                      int timeout_seconds = kRequestTimeoutSeconds);

// Receives exactly `body.Length()` bytes into the buffer, the time-out
// applying to each receive call. True when all arrived.
bool ReceiveBody(Socket& socket, ByteBuffer& body, int timeout_seconds);

// Sends `count` bytes in pieces of at most `piece_size`, each through the
// socket's rate-limited send at `bytes_per_second`. True when all went;
// the first failed piece ends it with false.
bool SendBodyAtRate(Socket& socket, const uint8_t* bytes, uint32_t count, uint32_t piece_size,
                    uint32_t bytes_per_second);

// What became of a request body.
enum class BodyReceipt {
  kReceived,     // the body is in the buffer
  kEmpty,        // the header announced 0 bytes: answer "ErrorCode" 0
  kTooLarge,     // above the limit, or no memory: answer "ErrorCode" 11
  kNotReceived,  // time-out or a closed peer: end without a reply
};

// Checks the announced length against `limit`, allocates the buffer and
// receives the body into it (each receive bounded by `timeout_seconds`).
BodyReceipt ReceiveRequestBody(Socket& socket, uint32_t length, ByteBuffer& body,
                               uint32_t limit = kMaxRequestBodyLength,
                               int timeout_seconds = kRequestTimeoutSeconds);

// Sends a reply header {version_word, status, n} and the n bytes of the
// record. True when both went.
bool SendReply(Socket& socket, uint32_t version_word, uint32_t status, const TaggedRecord& record);

// Sends the failure reply {version_word, 0, n} with {"ErrorCode": code}.
// True when it went.
bool SendFailure(Socket& socket, uint32_t version_word, uint32_t code);

// The closing wait: up to `timeout_seconds` for the peer to close or send
// anything, so that the client closes first.
void WaitForRequestClose(Socket& socket, int timeout_seconds = kRequestTimeoutSeconds);

// The login records' cipher form (foundation/Cipher.h) under the built-in
// key of `key_index` (foundation/CipherKeyTable.h). Encipher: the cipher
// text of the serialised record, empty on failure. Decipher: true when the
// deciphered bytes parse as a record.
ByteBuffer EncipherRecord(int key_index, const TaggedRecord& record);
bool DecipherRecord(int key_index, const ByteBuffer& bytes, TaggedRecord& record);

// The peer's dotted address; empty when the socket has none.
String PeerAddress(Socket& socket);
