#include "server/network/ClientProtocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/Socket.h"

namespace {

// A socket that records the size of every send instead of sending, and
// fails the send with the given number (counted from 1; 0: none).
class RecordingSocket : public Socket {
 public:
  explicit RecordingSocket(size_t fail_at = 0) : fail_at_(fail_at) {}
  size_t Send(const void*, size_t n, int) override {
    if (sends.size() + 1 == fail_at_) return 0;
    sends.push_back(n);
    return n;
  }
  std::vector<size_t> sends;

 private:
  size_t fail_at_;
};

constexpr int64_t kFast = 1 << 30;  // bytes a second: no pause worth a wait

TEST(ClientProtocol, SendBodyAtRateSendsPiecesOfAtMostThePieceSize) {
  const std::vector<uint8_t> bytes(10000, 7);
  const struct {
    uint32_t piece;
    std::vector<size_t> sends;
  } cases[] = {
      {3000, {3000, 3000, 3000, 1000}},
      // Each piece still goes out in sends of at most 4096 bytes.
      {8192, {4096, 4096, 1808}},
      {20000, {4096, 4096, 1808}},
  };
  for (const auto& c : cases) {
    RecordingSocket socket;
    EXPECT_TRUE(SendBodyAtRate(socket, bytes.data(), 10000, c.piece, kFast)) << c.piece;
    EXPECT_EQ(socket.sends, c.sends) << c.piece;
  }
  RecordingSocket failing(2);
  EXPECT_FALSE(SendBodyAtRate(failing, bytes.data(), 10000, 3000, kFast));
  EXPECT_EQ(failing.sends, std::vector<size_t>{3000});
  RecordingSocket nothing;
  EXPECT_TRUE(SendBodyAtRate(nothing, nullptr, 0, 3000, kFast));
  EXPECT_TRUE(nothing.sends.empty());
}

}  // namespace
