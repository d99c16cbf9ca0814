// VERSIONUPGRADE: a client asks whether a newer client program is offered
// and downloads it in the same connection.
//
// The exchange, after the go-ahead of the request header (type 1):
//
//   client -> server  the request record {"Product", "Platform": texts,
//                     "Major", "Minor", "Build": u32; absent ones empty or 0}
//   server -> client  a refusal: {client's word, 0, n} and the n bytes of the
//                     raw text (no record): "UpgradeNotAvailable",
//                     "UnknownProduct", "UnknownPlatform", "VersionUpToDate"
//                     or "VersionTooNew"; an empty or too large body gets the
//                     raw text "Unknown" the same way
//                     an offer: {client's word, 1, n} and the record {"Type":
//                     "Required", "Reason": text, "Size": u32, the size of
//                     "upgrade.exe"}
//   client -> server  after an offer, a 12-byte header whose second word is
//                     1 to take the file (anything else declines it)
//   server -> client  the file's bytes, raw, in pieces of 4096 at the speed
//                     limit
// Every reply is followed by the wait of up to the time-out for the client
// to close. Every ending submits one VERSIONUPGRADE log record: success as
// the result, text 1 the client's address.
//
// The decision (DecideUpgrade) offers the file to a request without product
// whatever its version, and otherwise to a client of the configured product
// and platform (both compared ignoring case) whose version (major, minor,
// build, compared as unsigned numbers in that order) is older than the
// configured one.
//
// Thread contract: any number of requests at once, each on its own worker;
// the host is shared by all and must be safe for that.
#pragma once

#include <cstdint>

#include "foundation/MessageHeader.h"
#include "foundation/String.h"
#include "server/requests/ClientVersion.h"

class LogRecord;
class Socket;

// What the upgrade request needs from the server around it: the server
// gives its own, tests give theirs.
class UpgradeHost {
 public:
  virtual ~UpgradeHost() = default;
  // The path of "upgrade.exe" (the server's upgrade program path).
  virtual String UpgradeProgramPath() = 0;
  // The configured client version, its upgrade reason unescaped.
  virtual const ClientVersion& Version() = 0;
  // Hands a record to the activity log (LoggingService::Submit).
  virtual void Log(const LogRecord& record) = 0;
  // The download's rate in bytes a second (the server's speed limit).
  virtual int64_t SpeedLimit();
  // The time-out of each receive and of the closing wait, in seconds.
  virtual int TimeoutSeconds();
};

// The keys and texts of the exchange.
inline constexpr char kUpgradeOfferType[] = "Required";
inline constexpr char kDefaultUpgradeReason[] = "Upgrade to Vantrel Communicator";
inline constexpr char kUpgradeNotAvailable[] = "UpgradeNotAvailable";
inline constexpr char kUnknownProduct[] = "UnknownProduct";
inline constexpr char kUnknownPlatform[] = "UnknownPlatform";
inline constexpr char kVersionUpToDate[] = "VersionUpToDate";
inline constexpr char kVersionTooNew[] = "VersionTooNew";
inline constexpr char kUpgradeUnknownRequest[] = "Unknown";
// The pieces in which the file goes out.
inline constexpr uint32_t kUpgradePieceSize = 4096;

// What DecideUpgrade answers.
struct UpgradeDecision {
  String type;        // "Required" for an offer, empty for a refusal
  String reason;      // the offer's reason, or the refusal text
  uint32_t size = 0;  // the size of "upgrade.exe" (offers)
};

// Decides a request against the configured version and the file at
// `program_path`: 1 with an offer, 0 with the refusal text as the reason
// ("UpgradeNotAvailable" when the file cannot be opened or is empty).
int DecideUpgrade(const ClientVersion& configured, const String& program_path,
                  const String& product, const String& platform, uint32_t major, uint32_t minor,
                  uint32_t build, UpgradeDecision& decision);

// The request handler of NetworkService: runs the request on its socket
// after the go-ahead. 1 when the file was sent completely, else 0. The
// caller closes the socket.
int VERSIONUPGRADE(UpgradeHost& host, Socket& socket, const MessageHeader& header);
