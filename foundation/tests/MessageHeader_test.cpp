/*
 * Checks the fixed 12-byte header that goes ahead of a message body: version word, type or status,
 * and body length, each as four bytes with the lowest first. Scripted sockets compare exact bytes
 * and cut the input into pieces, and a loopback pair then runs a whole exchange. A receiver reads
 * the header first and takes the number of body bytes to read from it.
 */
#include "foundation/MessageHeader.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/ProtocolVersion.h"
#include "foundation/tests/support/SocketTesting.h"

namespace {

// Building from numbers keeps zero bytes, at which a plain string literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

TEST(MessageHeader, WireBytesTable) {
  // Type 10000 is 0x2710 and goes out as 10 27 00 00. The length 0x01020304 has four different
  // bytes, so a wrong byte order would show.
  struct Case {
    uint32_t version, type, length;
    std::string wire;
  } cases[] = {
      {kClientProtocolWord, 10000, 0, Bytes({0x03, 0, 0, 0x12, 0x10, 0x27, 0, 0, 0, 0, 0, 0})},
      {kManagementProtocolWord, 1, 0x01020304, Bytes({0x04, 0, 0, 0x22, 1, 0, 0, 0, 4, 3, 2, 1})},
      {0xFFFFFFFF, 0, 0xFFFFFFFF,
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    MessageHeader header;
    EXPECT_EQ(SetHeader(&header, c.version, c.type, c.length), 1);
    ScriptedSocket socket;
    EXPECT_TRUE(SendHeader(&socket, header));
    EXPECT_EQ(socket.sent, c.wire);

    ScriptedSocket incoming;
    incoming.incoming = {c.wire};
    MessageHeader received;
    ASSERT_TRUE(ReceiveHeader(&incoming, &received, 60));
    EXPECT_EQ(received.version_word, c.version);
    EXPECT_EQ(received.type_or_status, c.type);
    EXPECT_EQ(received.body_length, c.length);
  }
}

TEST(MessageHeader, ReceiveHeaderGathersPiecesAndFailsOnEarlyClose) {
  ScriptedSocket pieces;
  // Pieces of 3, 5 and 4 bytes make up the 12. The first cut falls inside the version word, so
  // ReceiveHeader has to go on reading across short reads.
  pieces.incoming = {Bytes({3, 0, 0}), Bytes({0x12, 1, 0, 0, 0}), Bytes({7, 0, 0, 0})};
  MessageHeader header;
  ASSERT_TRUE(ReceiveHeader(&pieces, &header, 60));
  EXPECT_EQ(header.version_word, kClientProtocolWord);
  EXPECT_EQ(header.body_length, 7u);

  ScriptedSocket short_peer;
  short_peer.incoming = {Bytes({3, 0, 0, 0x12, 1, 0, 0, 0})};  // 8 bytes, then closed
  EXPECT_FALSE(ReceiveHeader(&short_peer, &header, 60));
}

TEST(MessageHeader, SendBodyOfNothingSendsNothing) {
  ScriptedSocket socket;
  // With length 0 the null pointer is accepted and the call succeeds without touching the socket.
  EXPECT_TRUE(SendBody(&socket, nullptr, 0));
  EXPECT_TRUE(socket.send_calls.empty());
  EXPECT_TRUE(SendBody(&socket, "abc", 3));
  EXPECT_EQ(socket.sent, "abc");
  // Makes the next send fail.
  socket.failing_send = 1;
  EXPECT_FALSE(SendBody(&socket, "abc", 3));
  EXPECT_FALSE(SendHeader(nullptr, MessageHeader()));
}

TEST(MessageHeader, RequestAndReplyOverLoopback) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  MessageHeader request;
  SetHeader(&request, kClientProtocolWord, 10003, 5);
  ASSERT_TRUE(SendHeader(&pair.client, request));
  ASSERT_TRUE(SendBody(&pair.client, "hello", 5));
  MessageHeader got;
  ASSERT_TRUE(ReceiveHeader(pair.server.get(), &got, 5));
  ProtocolVersion version;
  EXPECT_TRUE(version.SetWord(got.version_word));
  EXPECT_EQ(version.GetProduct(), 1);
  EXPECT_EQ(got.type_or_status, 10003u);
  // Exactly as large as the announced body, with no room for a terminator, hence the explicit
  // length in the comparison below.
  char body[5];
  ASSERT_TRUE(pair.server->ReceiveExact(body, got.body_length, 5));
  EXPECT_EQ(std::string(body, 5), "hello");
  pair.client.Close();
  // The body was read in full, so nothing is left over and the closed connection makes the read
  // fail.
  EXPECT_FALSE(ReceiveHeader(pair.server.get(), &got, 5));
}

}  // namespace
