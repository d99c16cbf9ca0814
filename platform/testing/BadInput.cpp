/*
 * Builds malformed requests and sends each over a loopback connection of its own, from the calling
 * thread or from a group of attacker threads. An attacker draws a new BadInputs list for each port
 * in each round, passes every entry to SendBadInput, then sends the port's extra inputs.
 * HoldConnections instead hands its open sockets to the caller. A failed connect or send is not
 * reported, so a server that refuses or drops connections does not stop the run.
 */
#include "platform/testing/BadInput.h"

namespace platform {

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int64_t kSendMs = 2000;
constexpr size_t kMaxNoise = 48;
constexpr size_t kSinkBytes = 256;
// The bytes of a header that a held connection sends before it stops: the
// version word and half of the type.
constexpr size_t kCutHeaderBytes = 6;

bool Connect(TcpSocket& socket, int port) {
  return socket.Open() == 0 &&
         socket.Connect(Ipv4Endpoint{kLoopback, static_cast<uint16_t>(SystemPort(port))}) == 0;
}

void SendAll(TcpSocket& socket, const std::string& bytes) {
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, so the next one resumes after them; a result of 0
    // gives up on the rest.
    const size_t n = socket.Send(bytes.data() + done, bytes.size() - done, kSendMs, &error);
    if (n == 0) return;
    done += n;
  }
}

}  // namespace

// Shifting out the low byte first gives the same bytes on any host: 0x12000004 becomes 04 00 00
// 12.
std::string LittleEndianWords(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<char>((w >> shift) & 0xFF));
  }
  return out;
}

std::vector<BadInput> BadInputs(uint32_t word, uint32_t type, std::mt19937& random) {
  // The length is 1 to 48, so the noise is never empty.
  std::string noise(1 + random() % kMaxNoise, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const auto words = [](std::initializer_list<uint32_t> w) { return LittleEndianWords(w); };
  return {
      {noise, 0},
      {words({0, type, 0}), 1},
      {words({0x12000004, type, 4}), 1},  // bad checksum
      {words({0x32000005, type, 4}), 1},  // another product
      {words({0x12010004, type, 4}), 1},  // 2.1: newer
      {words({0x11050007, type, 4}), 1},  // 1.5: older
      {words({0xFFFFFFFF, type, 0xFFFFFFFF}), 1},
      {words({word, type, 0xFFFFFFF0}) + std::string(64, 'x'), 1},  // huge
      {words({word, type, 1000}) + std::string(10, 'x'), 0},        // cut body
      {words({word, type}).substr(0, 7), 0},                        // cut header
      {words({word, 999999, 12}) + std::string(12, 'y'), 1},        // unknown type
  };
}

void SendBadInput(int port, const BadInput& input) {
  TcpSocket socket;
  if (!Connect(socket, port)) return;
  SendAll(socket, input.bytes);
  if (input.linger_seconds > 0) {
    char sink[kSinkBytes];
    int error = 0;
    // The answer is thrown away; the read only keeps the connection open while the server reacts,
    // for at most 1000 ms when the linger is 1.
    socket.Receive(sink, sizeof sink, input.linger_seconds * 1000, &error);
  }
  socket.Close();
}

std::vector<std::unique_ptr<TcpSocket>> HoldConnections(const std::vector<BadInputPort>& ports,
                                                        int per_port) {
  std::vector<std::unique_ptr<TcpSocket>> held;
  for (const BadInputPort& p : ports) {
    for (int i = 0; i < per_port; ++i) {
      auto socket = std::make_unique<TcpSocket>();
      // A port that refuses is skipped, so the result can hold fewer than ports times `per_port`
      // sockets.
      if (!Connect(*socket, p.port)) continue;
      if (i % 2 == 1)
        SendAll(*socket, LittleEndianWords({p.word, p.type}).substr(0, kCutHeaderBytes));
      held.push_back(std::move(socket));
    }
  }
  return held;
}

// The count is set in full before the first thread starts, so Running() cannot drop to zero while
// later attackers are still being launched.
BadInputAttack::BadInputAttack(std::vector<BadInputPort> ports, int attackers, int rounds)
    : ports_(std::move(ports)), running_(attackers) {
  for (int t = 0; t < attackers; ++t)
    threads_.emplace_back([this, t, rounds] { Attack(t, rounds); });
}

BadInputAttack::~BadInputAttack() { Join(); }

void BadInputAttack::Join() {
  for (std::thread& t : threads_) {
    // The check lets the destructor call Join again after an explicit Join.
    if (t.joinable()) t.join();
  }
}

void BadInputAttack::Attack(int attacker, int rounds) {
  // The seed depends only on the attacker's index (0 gives 1, 1 gives 7920), so attackers differ
  // from each other but each repeats its own noise from run to run.
  std::mt19937 random(static_cast<unsigned>(attacker * 7919 + 1));
  for (int round = 0; round < rounds; ++round) {
    for (const BadInputPort& p : ports_) {
      for (const BadInput& input : BadInputs(p.word, p.type, random)) {
        SendBadInput(p.port, input);
        ++sent_;
      }
      for (const BadInput& input : p.extra) {
        SendBadInput(p.port, input);
        ++sent_;
      }
    }
  }
  --running_;
}

}  // namespace platform
