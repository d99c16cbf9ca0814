/*
 * Carries one upgrade exchange from the request header to its log record. VERSIONUPGRADE notes the
 * peer's address, lets Serve talk to the client and logs what Serve returned. Serve reads the
 * body, has DecideUpgrade turn it into an offer or a refusal, and after an accepted offer passes
 * the program path and the decided size to SendFile. Nothing is kept between requests: the
 * decision lives on Serve's stack, and its size ties the offer to the bytes sent later.
 */
#include "server/requests/UpgradeRequest.h"

#include <memory>

#include "foundation/ByteBuffer.h"
#include "foundation/File.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"
#include "server/logging/LogRecord.h"
#include "server/network/ClientProtocol.h"

namespace {

constexpr char kProductKey[] = "Product";
constexpr char kPlatformKey[] = "Platform";
constexpr char kMajorKey[] = "Major";
constexpr char kMinorKey[] = "Minor";
constexpr char kBuildKey[] = "Build";
constexpr char kTypeKey[] = "Type";
constexpr char kReasonKey[] = "Reason";
constexpr char kSizeKey[] = "Size";

// -1, 0 or 1 as the client's version is older than, equal to or newer than
// the configured one, every part compared as an unsigned number.
int CompareVersions(const ClientVersion& configured, uint32_t major, uint32_t minor,
                    uint32_t build) {
  // The casts put both sides in the same unsigned range; a configured part of -1 would count as
  // 4294967295 and make nearly every client older.
  const uint32_t mine[] = {static_cast<uint32_t>(configured.major_version),
                           static_cast<uint32_t>(configured.minor_version),
                           static_cast<uint32_t>(configured.build)};
  const uint32_t theirs[] = {major, minor, build};
  // The first part that differs decides: with 2.1.5 configured, a client at 2.0.900 is older (-1),
  // since the minor part settles it before the build is looked at.
  for (int i = 0; i < 3; ++i) {
    if (theirs[i] != mine[i]) return theirs[i] < mine[i] ? -1 : 1;
  }
  return 0;
}

// Returns 0 so that DecideUpgrade can refuse in one statement. The type is cleared because a
// caller may pass in a decision that was used before; the size is not touched and means nothing in
// a refusal.
int Refuse(UpgradeDecision& decision, const char* text) {
  decision.type = String();
  decision.reason = text;
  return 0;
}

// Sends {word, status, n} and the n raw bytes of the text.
bool SendText(Socket& socket, uint32_t word, uint32_t status, const String& text) {
  return SendMessage(&socket, word, status, text.Data(), text.Length());
}

// Sends the first `size` bytes of the file in pieces at the rate: true when
// all went. A file that has become shorter is a failed read.
bool SendFile(Socket& socket, const String& path, uint32_t size, int64_t rate) {
  File file;
  if (!file.Open(path, File::kRead)) return false;
  auto piece = std::make_unique<uint8_t[]>(kUpgradePieceSize);
  // For a size of 10000 the pieces are 4096, 4096 and 1808. A read may give less than asked, so
  // the count advances by what was read. Bytes added to the file after the offer are not sent,
  // which keeps the stream at the announced size.
  for (uint32_t sent = 0; sent < size;) {
    const uint32_t want = size - sent < kUpgradePieceSize ? size - sent : kUpgradePieceSize;
    const uint32_t got = file.Read(piece.get(), want);
    if (got == 0) return false;
    if (!socket.SendAllAtRate(piece.get(), got, rate)) return false;
    sent += got;
  }
  file.Close();
  return true;
}

// The exchange after the go-ahead, without its log record.
int Serve(UpgradeHost& host, Socket& socket, const MessageHeader& header) {
  const int timeout = host.TimeoutSeconds();
  ByteBuffer body;
  switch (ReceiveRequestBody(socket, header.body_length, body, kMaxRequestBodyLength, timeout)) {
    case BodyReceipt::kReceived:
      break;
    case BodyReceipt::kEmpty:
    case BodyReceipt::kTooLarge:
      // The closing wait makes sense only if the text went out; after a failed send there is
      // nothing for the client to read first.
      if (SendText(socket, header.version_word, MessageHeader::kStatusFailure,
                   kUpgradeUnknownRequest)) {
        WaitForRequestClose(socket, timeout);
      }
      return 0;
    // Without a complete body there is no request to answer, so the exchange ends silently and is
    // logged as a failure.
    case BodyReceipt::kNotReceived:
      return 0;
  }
  TaggedRecord request;
  request.Parse(body);
  const String program_path = host.UpgradeProgramPath();
  UpgradeDecision decision;
  if (!DecideUpgrade(host.Version(), program_path, request.GetString(kProductKey),
                     request.GetString(kPlatformKey), request.GetUInt(kMajorKey),
                     request.GetUInt(kMinorKey), request.GetUInt(kBuildKey), decision)) {
    if (SendText(socket, header.version_word, MessageHeader::kStatusFailure, decision.reason)) {
      WaitForRequestClose(socket, timeout);
    }
    return 0;
  }
  TaggedRecord offer;
  offer.SetString(kTypeKey, decision.type);
  offer.SetString(kReasonKey, decision.reason);
  offer.SetUInt(kSizeKey, decision.size);
  if (!SendReply(socket, header.version_word, MessageHeader::kStatusSuccess, offer)) return 0;
  MessageHeader answer;
  if (!ReceiveHeader(&socket, &answer, timeout)) return 0;
  // Declining the offer also ends with 0, so the log does not tell it from a failed transfer.
  if (answer.type_or_status != MessageHeader::kStatusSuccess) return 0;
  // The file is opened a second time here, after the client's answer. If it has gone or shrunk
  // since the decision, the client gets fewer bytes than offered and the result is 0.
  if (!SendFile(socket, program_path, decision.size, host.SpeedLimit())) return 0;
  WaitForRequestClose(socket, timeout);
  return 1;
}

}  // namespace

int64_t UpgradeHost::SpeedLimit() { return Socket::kDefaultSendRate; }

int UpgradeHost::TimeoutSeconds() { return kRequestTimeoutSeconds; }

int DecideUpgrade(const ClientVersion& configured, const String& program_path,
                  const String& product, const String& platform, uint32_t major, uint32_t minor,
                  uint32_t build, UpgradeDecision& decision) {
  uint32_t size = 0;
  {
    File file;
    if (file.Open(program_path, File::kRead)) size = file.Size();
  }
  // Checked before product and version, so without a usable file even an up-to-date client is told
  // that no upgrade is available. A failed open leaves the size at 0 and ends here too.
  if (size == 0) return Refuse(decision, kUpgradeNotAvailable);
  // A request without product skips the platform and version checks and gets the built-in reason
  // instead of the configured one.
  if (product.IsEmpty()) {
    decision.reason = kDefaultUpgradeReason;
  } else {
    if (!product.EqualsIgnoreCase(configured.product)) return Refuse(decision, kUnknownProduct);
    if (!platform.EqualsIgnoreCase(configured.platform)) {
      return Refuse(decision, kUnknownPlatform);
    }
    const int order = CompareVersions(configured, major, minor, build);
    if (order == 0) return Refuse(decision, kVersionUpToDate);
    if (order > 0) return Refuse(decision, kVersionTooNew);
    decision.reason = configured.upgrade_reason;
  }
  decision.type = kUpgradeOfferType;
  decision.size = size;
  return 1;
}

int VERSIONUPGRADE(UpgradeHost& host, Socket& socket, const MessageHeader& header) {
  // Taken first: the closing wait leaves the socket unconnected.
  const String address = PeerAddress(socket);
  const int result = Serve(host, socket, header);
  LogRecord record(LogRecord::VERSIONUPGRADE, result);
  record.text[1] = address;
  host.Log(record);
  return result;
}
