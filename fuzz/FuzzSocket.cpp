/*
 * Plays the fuzzer's input back as receives and keeps sends whole; the input is not copied, so it
 * must outlive the socket.
 */
#include "FuzzSocket.h"

#include <algorithm>
#include <cstring>

size_t FuzzSocket::Receive(void* buffer, size_t n, int) {
  size_t take = std::min(n, size_ - at_);
  if (!split_.empty()) {
    // With `split_` {3, 0}, every other receive is capped at 3 bytes.
    const uint8_t cap = split_[receives_++ % split_.size()];
    if (cap != 0) take = std::min<size_t>(take, cap);
  }
  if (take == 0) return 0;  // the peer has closed
  std::memcpy(buffer, data_ + at_, take);
  at_ += take;
  return take;
}

size_t FuzzSocket::Send(const void* bytes, size_t n, int) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  sent_.insert(sent_.end(), b, b + n);
  return n;
}
