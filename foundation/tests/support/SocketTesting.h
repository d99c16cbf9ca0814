// Helpers for tests of the socket layer and what stands on it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Socket.h"

// A connected pair over loopback: `client` connected to `server`, which was
// accepted from a listener on a free port (closed once it accepted).
struct LoopbackPair {
  // Makes the pair; false when any step failed.
  bool Open();
  // Makes the pair through a listener that the caller keeps (tests that
  // make many pairs use one listener, so as not to use up the ports).
  bool OpenThrough(Socket* shared_listener);

  Socket listener;
  Socket client;
  std::unique_ptr<Socket> server;
};

// A Socket whose sends and receives follow a script instead of the network,
// for the error paths and the pieces of the layers above.
class ScriptedSocket : public Socket {
 public:
  // Every send call with its requested size.
  std::vector<size_t> send_calls;
  // Everything the sends took.
  std::string sent;
  // At most this many bytes per send (0: all asked for).
  size_t send_limit = 0;
  // The send call (counted from 0) that fails; -1: none.
  int failing_send = -1;

  // The chunks that receives hand out, one chunk (or its first part) per
  // call; after the last one a receive returns 0, as on a closed peer.
  std::vector<std::string> incoming;

  size_t Send(const void* bytes, size_t n, int seconds) override;
  size_t Receive(void* buffer, size_t n, int seconds) override;

 private:
  size_t next_chunk_ = 0;
  size_t chunk_offset_ = 0;
};
