/*
 * Connects two real sockets over loopback, and plays a script in place of the network. Receives
 * walk through `incoming` by chunk and offset, while sends leave a log that the test reads
 * afterwards.
 */
#include "foundation/tests/support/SocketTesting.h"

#include <algorithm>
#include <cstring>

bool LoopbackPair::Open() {
  if (!listener.Create() || !listener.Bind(0) || !listener.Listen()) return false;
  const bool made = OpenThrough(&listener);
  listener.Close();  // one pair needs no more
  return made;
}

bool LoopbackPair::OpenThrough(Socket* shared_listener) {
  // The listener's backlog completes the connect before Accept runs, so one thread can make both
  // ends.
  if (!client.Connect("127.0.0.1", shared_listener->LocalPort())) return false;
  server.reset(shared_listener->Accept());
  return server != nullptr;
}

size_t ScriptedSocket::Send(const void* bytes, size_t n, int) {
  const int call = static_cast<int>(send_calls.size());
  send_calls.push_back(n);
  if (call == failing_send) return 0;
  const size_t taken = send_limit == 0 ? n : std::min(n, send_limit);
  sent.append(static_cast<const char*>(bytes), taken);
  return taken;
}

size_t ScriptedSocket::Receive(void* buffer, size_t n, int) {
  if (next_chunk_ >= incoming.size()) return 0;
  const std::string& chunk = incoming[next_chunk_];
  const size_t taken = std::min(n, chunk.size() - chunk_offset_);
  std::memcpy(buffer, chunk.data() + chunk_offset_, taken);
  chunk_offset_ += taken;
  // "abcde" read with n = 3 gives "abc", then "de"; an empty chunk gives one 0 in mid-script.
  if (chunk_offset_ == chunk.size()) {
    ++next_chunk_;
    chunk_offset_ = 0;
  }
  return taken;
}
