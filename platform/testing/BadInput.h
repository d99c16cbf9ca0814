// Bad input for the servers' ports, for the black-box tests that attack a
// running server program: connections that send random bytes, wrong
// version words, huge or cut lengths, cut headers and unknown request
// types, and connections held open silent or stopped inside a header.
//
// Ports are the fixed ones (platform/Socket.h), moved by the process's port
// offset; every connection goes to 127.0.0.1.
//
// BadInputs and the helpers are thread-safe (no state); one BadInputAttack
// is driven by one thread. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace platform {

// u32 words, little-endian, as the headers carry them.
std::string LittleEndianWords(std::initializer_list<uint32_t> words);

// One bad connection: the bytes it sends, and how long it then waits for
// the first bytes of an answer before it closes (0: it closes at once).
struct BadInput {
  std::string bytes;
  int linger_seconds = 0;
};

// The kinds of bad connection for a port whose protocol speaks the version
// word `word` and knows the request type `type`: one of each, the random
// bytes drawn from `random`.
std::vector<BadInput> BadInputs(uint32_t word, uint32_t type, std::mt19937& random);

// Sends one bad input on a connection of its own to `port`.
void SendBadInput(int port, const BadInput& input);

// A port under attack: its protocol's word and a request type it serves,
// and further bad inputs of its own protocol sent in every round.
struct BadInputPort {
  int port = 0;
  uint32_t word = 0;
  uint32_t type = 0;
  std::vector<BadInput> extra;
};

// Connections opened to every port and held: `per_port` of them, every
// second one stopped after the first 6 bytes of a header, the others
// silent. They close when the vector goes.
std::vector<std::unique_ptr<TcpSocket>> HoldConnections(const std::vector<BadInputPort>& ports,
                                                        int per_port);

// `attackers` threads, each sending `rounds` rounds of every bad input
// (BadInputs and the port's extra ones) to every port, one connection each.
class BadInputAttack {
 public:
  BadInputAttack(std::vector<BadInputPort> ports, int attackers, int rounds);
  ~BadInputAttack();  // Join()
  BadInputAttack(const BadInputAttack&) = delete;
  BadInputAttack& operator=(const BadInputAttack&) = delete;

  // True until every attacker has sent its last connection.
  bool Running() const { return running_.load() > 0; }
  // Waits for the attackers to end.
  void Join();
  // The connections sent so far.
  long Sent() const { return sent_.load(); }

 private:
  void Attack(int attacker, int rounds);

  const std::vector<BadInputPort> ports_;
  std::atomic<int> running_;
  std::atomic<long> sent_{0};
  std::vector<std::thread> threads_;
};

}  // namespace platform
