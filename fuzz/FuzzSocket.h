// A socket for the fuzz targets: receives come from the fuzzer's input, in
// pieces whose sizes the input also chooses, and sends are kept instead of
// sent. It is never connected, so the closing waits return at once.
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Socket.h"

class FuzzSocket : public Socket {
 public:
  // `split` bytes, when given, cap the size of each receive in turn (a 0
  // caps nothing), so the input's bytes arrive cut at odd places.
  FuzzSocket(const uint8_t* data, size_t size, std::vector<uint8_t> split = {})
      : data_(data), size_(size), split_(std::move(split)) {}

  size_t Receive(void* buffer, size_t n, int) override;
  size_t Send(const void* bytes, size_t n, int) override;

  const std::vector<uint8_t>& Sent() const { return sent_; }
  size_t Consumed() const { return at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  std::vector<uint8_t> split_;
  size_t receives_ = 0;
  std::vector<uint8_t> sent_;
};
