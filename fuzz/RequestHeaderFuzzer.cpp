// libFuzzer target: the input is what a client sends on a request
// connection (after a few bytes that choose how the stream is cut into
// receives). Reading the header, the version word and the body must never
// crash, must allocate nothing for a length above the limit, and must
// answer only in the forms of the protocol: the go-ahead {word, 1, 0} for a
// served version, the raw "UnknownVersion" under the client's word for an
// older one, or a failure record under the server's word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSocket.h"
#include "foundation/ByteBuffer.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/TaggedRecord.h"
#include "server/network/ClientProtocol.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The reply that the refusals send, split into its header and body.
void CheckRefusal(const std::vector<uint8_t>& sent, uint32_t client_word) {
  if (sent.empty()) return;  // the header did not arrive whole
  Check(sent.size() >= MessageHeader::kSize);
  const MessageHeader reply = MessageHeader::Decode(sent.data());
  Check(reply.type_or_status == MessageHeader::kStatusFailure);
  Check(reply.body_length == sent.size() - MessageHeader::kSize);
  const uint8_t* body = sent.data() + MessageHeader::kSize;
  if (reply.version_word == ServerClientProtocolWord() && reply.version_word != client_word) {
    TaggedRecord record;
    Check(record.Parse(body, reply.body_length) == 1);
    const int32_t code = record.GetInt(kErrorCodeKey, -1);
    Check(code == kErrorGeneral || code == kErrorNewerVersion);
    return;
  }
  Check(reply.version_word == client_word);
  Check(reply.body_length == sizeof kUnknownVersionText - 1);
  Check(std::memcmp(body, kUnknownVersionText, reply.body_length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cuts = std::min<size_t>(data[0] % 8, size - 1);
  std::vector<uint8_t> split(data + 1, data + 1 + cuts);
  const uint8_t* stream = data + 1 + cuts;
  const size_t stream_size = size - 1 - cuts;

  FuzzSocket socket(stream, stream_size, split);
  MessageHeader header;
  const int accepted = ReadRequestHeader(socket, header, 1);
  const uint32_t client_word = stream_size >= 4 ? LoadLittleEndian32(stream) : 0;
  if (!accepted) {
    CheckRefusal(socket.Sent(), client_word);
    return 0;
  }

  Check(socket.Consumed() == MessageHeader::kSize);
  Check(header.version_word == client_word);
  ProtocolVersion version;
  Check(version.SetWord(header.version_word) && version.GetProduct() == 1);
  Check(version.GetMinor() == 0 && (version.GetMajor() == 0 || version.GetMajor() == 2));
  Check(socket.Sent().size() == MessageHeader::kSize);
  const MessageHeader go_ahead = MessageHeader::Decode(socket.Sent().data());
  Check(go_ahead.version_word == client_word && go_ahead.type_or_status == 1 &&
        go_ahead.body_length == 0);

  ByteBuffer body;
  const BodyReceipt receipt =
      ReceiveRequestBody(socket, header.body_length, body, kMaxRequestBodyLength, 1);
  const size_t left = stream_size - MessageHeader::kSize;
  switch (receipt) {
    case BodyReceipt::kEmpty:
      Check(header.body_length == 0);
      break;
    case BodyReceipt::kTooLarge:
      Check(header.body_length > kMaxRequestBodyLength);
      break;
    case BodyReceipt::kNotReceived:
      Check(header.body_length > left);
      break;
    case BodyReceipt::kReceived: {
      Check(header.body_length <= left && body.Length() == header.body_length);
      Check(std::memcmp(body.Data(), stream + MessageHeader::kSize, body.Length()) == 0);
      TaggedRecord record;
      record.Parse(body);
      break;
    }
  }
  return 0;
}
