// The byte exchanges of the client protocol as the load tools speak them:
// request headers, the login record under built-in key 0, the session
// connection's beats and framed pushes, and the records of the requests the
// benchmarks send. Shared by the load driver and the baseline server.
//
// Everything here is a plain function of its arguments, safe from any
// thread (the login cipher is keyed once and only read afterwards).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/MessageHeader.h"
#include "foundation/TaggedRecord.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

// The session connection's framing: a byte below kFrameMarker is a beat,
// kFrameMarker opens [u32 length][body].
inline constexpr uint8_t kFrameMarker = 250;
// The beat the load driver sends, and how often (seconds).
inline constexpr uint8_t kBeatSeconds = 20;
// The push kind of a status change.
inline constexpr int32_t kStatusPush = 1001;

// Appends the 12 header bytes.
void AppendHeader(Bytes& out, uint32_t word, uint32_t type_or_status, uint32_t length);
// Appends a header and the record as its body.
void AppendMessage(Bytes& out, uint32_t word, uint32_t type_or_status, const TaggedRecord& record);
// Appends a framed message carrying the record.
void AppendFrame(Bytes& out, const TaggedRecord& record);
MessageHeader ReadHeader(const uint8_t* bytes);
uint32_t ReadU32(const uint8_t* bytes);

// The enciphered login record of a client, and the server's reading of it
// (false when it does not decipher to a record).
Bytes SealLogin(uint32_t cookie, const std::string& user, const std::string& password);
bool OpenLogin(const uint8_t* bytes, uint32_t n, TaggedRecord& record);

// A contact address as the lists write it: "user!server".
std::string Address(const std::string& user, const std::string& server);

}  // namespace bench
