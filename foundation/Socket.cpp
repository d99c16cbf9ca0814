/*
 * Runs a TCP connection over one platform socket and answers questions about this host's names and
 * addresses. Create or Connect opens the handle, and Connect, PollConnected or Accept sets the
 * connected flag, without which Send and Receive refuse to work. The bulk transfers loop over
 * those two calls until all bytes have gone or one call moves nothing. The flag, the peer and the
 * last error are atomics because another thread may close or reset the socket during a transfer.
 */
#include "foundation/Socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/SocketNames.h"
#include "platform/Thread.h"

namespace {

// Widens before multiplying: 3000000 seconds become 3000000000 ms, which a 32-bit int could not
// hold.
int64_t ToMilliseconds(int seconds) {
  return seconds < 0 ? platform::kSocketWaitForever : static_cast<int64_t>(seconds) * 1000;
}

// A monotonic clock, so that setting the system time cannot stretch or cancel a rate pause.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Copies the text into the buffer, cut to fit and always terminated.
bool CopyText(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

bool FirstAddress(const std::string& name, uint32_t* address) {
  std::vector<uint32_t> addresses;
  if (!platform::ResolveIpv4(name, &addresses) || addresses.empty()) return false;
  *address = addresses.front();
  return true;
}

// The addresses of this host's name, then those of its interfaces.
std::vector<uint32_t> OwnAddresses() {
  std::vector<uint32_t> addresses;
  std::string name;
  if (platform::LocalHostName(&name)) platform::ResolveIpv4(name, &addresses);
  for (uint32_t address : platform::InterfaceAddresses()) {
    // The host's name often resolves to an interface's address, so each one is added only if it is
    // not yet listed.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace

Socket::Socket() = default;

Socket::~Socket() { Close(); }

void Socket::SetError(int code) { last_error_ = code; }

bool Socket::Create() {
  socket_.Close();
  peer_address_ = 0;
  peer_port_ = 0;
  connected_ = 0;
  last_error_ = 0;
  if (int error = socket_.Open(); error != 0) {
    SetError(error);
    return false;
  }
  // Keeps an urgent byte out of the ordinary stream, where Receive would deliver it as data.
  if (int error = socket_.SetOobInline(false); error != 0) {
    SetError(error);
    socket_.Close();
    return false;
  }
  return true;
}

bool Socket::Close() {
  // The flag drops before the handle closes, so a thread pausing in SendAllAtRate sees it and
  // stops. Peer and last error stay until Create or Reset.
  connected_ = 0;
  socket_.Close();
  return true;
}

bool Socket::IsValid() const { return socket_.IsOpen(); }

bool Socket::IsConnected() const { return connected_ != 0; }

bool Socket::GetPeerAddress(char* buffer, size_t size) {
  if (!connected_) {
    SetError(kErrorNotConnected);
    return false;
  }
  return CopyText(platform::FormatIpv4(peer_address_), buffer, size);
}

bool Socket::Bind(int port) {
  if (connected_) return false;
  const int moved = platform::SystemPort(port);
  // Checked after the port has been moved and before the cast to 16 bits, which would turn 65537
  // into port 1.
  if (moved < 0 || moved > 65535) {
    SetError(platform::kSocketInvalid);
    return false;
  }
  if (int error = socket_.Bind(static_cast<uint16_t>(moved)); error != 0) {
    SetError(error);
    return false;
  }
  return true;
}

bool Socket::Listen() {
  if (int error = socket_.Listen(platform::kListenBacklog); error != 0) {
    SetError(error);
    return false;
  }
  return true;
}

Socket* Socket::Accept() {
  // Allocated before accepting, so that running out of memory does not take a connection from the
  // backlog only to drop it.
  Socket* accepted = new (std::nothrow) Socket;
  if (!accepted) {
    SetError(kErrorNoMemory);
    return nullptr;
  }
  platform::Ipv4Endpoint peer;
  if (int error = socket_.Accept(&accepted->socket_, &peer); error != 0) {
    SetError(error);
    delete accepted;
    return nullptr;
  }
  accepted->peer_address_ = peer.address;
  accepted->peer_port_ = peer.port;
  accepted->connected_ = 1;
  return accepted;
}

bool Socket::SetNonBlocking(int on) { return socket_.SetBlocking(on == 0) == 0; }

bool Socket::Connect(const char* host, int port) {
  // An existing handle is kept, and with it an earlier Bind or SetNonBlocking.
  if (!socket_.IsOpen() && !Create()) return false;
  const int moved = platform::SystemPort(port);
  uint32_t address = 0;
  if (!host || moved < 0 || moved > 65535 || !FirstAddress(host, &address)) {
    SetError(kErrorUnresolved);
    return false;
  }
  // Stored before the attempt, because a non-blocking connect is completed by PollConnected, which
  // sets only the flag; GetPeerAddress then finds the peer already here.
  peer_address_ = address;
  peer_port_ = static_cast<uint16_t>(moved);
  const int error = socket_.Connect({address, static_cast<uint16_t>(moved)});
  if (error != 0) {
    SetError(error == platform::kSocketInProgress ? kErrorWouldBlock : error);
    return false;
  }
  connected_ = 1;
  return true;
}

int Socket::PollConnected() {
  if (!socket_.IsOpen()) return 0;
  if (connected_) return 1;
  const int error = socket_.PollConnected(0);
  if (error == 0) {
    connected_ = 1;
    return 1;
  }
  // With a wait of 0, a time-out only means that the connection is still under way, so it is not
  // recorded as a failure.
  if (error != platform::kSocketTimedOut) SetError(error);
  return 0;
}

bool Socket::Reset() {
  if (!connected_) return true;
  // Cleared before the handle is replaced, so that the next Send of a transfer in another thread
  // is refused rather than started on the fresh handle.
  connected_ = 0;
  peer_address_ = 0;
  peer_port_ = 0;
  last_error_ = 0;
  // Opening the slot again shuts the old descriptor down first, so a call
  // blocked on it wakes and fails.
  if (int error = socket_.Open(); error != 0) {
    SetError(error);
    return false;
  }
  return true;
}

size_t Socket::Send(const void* bytes, size_t n, int seconds) {
  if (!connected_) {
    SetError(kErrorNotConnected);
    return 0;
  }
  int error = 0;
  const size_t sent = socket_.Send(bytes, n, ToMilliseconds(seconds), &error);
  if (sent == 0 && error != 0) SetError(error);
  return sent;
}

size_t Socket::Send(const void* bytes, size_t n) { return Send(bytes, n, -1); }

size_t Socket::Receive(void* buffer, size_t n, int seconds) {
  if (!connected_) {
    SetError(kErrorNotConnected);
    return 0;
  }
  int error = 0;
  const size_t got = socket_.Receive(buffer, n, ToMilliseconds(seconds), &error);
  // When the peer has closed, the last error keeps its earlier value, so a non-zero code after a
  // count of 0 may stem from an older failure.
  if (got == 0 && error != 0) SetError(error);
  return got;
}

size_t Socket::Receive(void* buffer, size_t n) { return Receive(buffer, n, -1); }

bool Socket::SendAll(const void* bytes, size_t n) { return SendAll(bytes, n, -1); }

bool Socket::SendAll(const void* bytes, size_t n, int seconds) {
  if (n == 0) return true;
  if (!bytes) return false;
  const auto* data = static_cast<const unsigned char*>(bytes);
  for (size_t offset = 0; offset < n;) {
    // 10000 bytes go as pieces of 4096, 4096 and 1808. As each send has its own time-out, the
    // whole call may take much longer than `seconds`.
    const size_t piece = std::min(kSendPiece, n - offset);
    for (size_t done = 0; done < piece;) {
      const size_t sent = Send(data + offset + done, piece - done, seconds);
      if (sent == 0) return false;
      done += sent;
    }
    offset += piece;
  }
  return true;
}

int64_t ComputeRatePause(int64_t before_ms, int64_t after_ms, size_t piece, int64_t rate) {
  if (rate <= 0) rate = Socket::kDefaultSendRate;
  // The time the piece should take, less the time it took: 4096 bytes at 102400 a second are due
  // 40 ms, so after a send of 15 ms the pause is 25. Multiplying before dividing keeps the
  // milliseconds that whole seconds would lose.
  return before_ms + static_cast<int64_t>(piece) * 1000 / rate - after_ms;
}

bool Socket::SendAllAtRate(const void* bytes, size_t n, int64_t rate) {
  if (n == 0) return true;
  if (!bytes) return false;
  const auto* data = static_cast<const unsigned char*>(bytes);
  for (size_t offset = 0; offset < n;) {
    const size_t piece = std::min(kSendPiece, n - offset);
    const int64_t before = NowMs();
    for (size_t done = 0; done < piece;) {
      const size_t sent = Send(data + offset + done, piece - done);
      if (sent == 0) return false;
      done += sent;
    }
    offset += piece;
    // A pause of 1200 ms is slept as 500, 500 and 200, with a look at the flag after each step.
    for (int64_t pause = ComputeRatePause(before, NowMs(), piece, rate); pause > 0;
         pause -= kRatePauseStepMs) {
      platform::Sleep(std::min(pause, kRatePauseStepMs));
      // `offset` already includes the piece just sent, so a close during the pause after the last
      // piece still counts as success.
      if (!connected_) return offset == n;
    }
  }
  return true;
}

bool Socket::ReceiveExact(void* buffer, size_t n, int seconds) {
  if (n == 0) return true;
  if (!buffer) return false;
  auto* data = static_cast<unsigned char*>(buffer);
  for (size_t done = 0; done < n;) {
    const size_t got = Receive(data + done, n - done, seconds);
    // Bytes that arrived before the failure are already in the buffer, but their number is not
    // reported.
    if (got == 0) return false;
    done += got;
  }
  return true;
}

bool Socket::ReceiveExact(void* buffer, size_t n) { return ReceiveExact(buffer, n, -1); }

bool Socket::PollByte(unsigned char* byte, int* count) {
  *count = 0;
  int error = 0;
  // Goes to the platform socket directly, since Receive would record the error and insist on the
  // connected flag. A close by the peer gives 0 bytes without a time-out, hence false below.
  const size_t got = socket_.Receive(byte, 1, 0, &error);
  if (got == 1) {
    *count = 1;
    return true;
  }
  return error == platform::kSocketTimedOut;
}

bool Socket::WaitForPeerClose(int seconds) {
  if (!connected_) return true;
  // A socket becomes readable both when data arrives and when the peer closes, so the two are not
  // told apart; waiting data stays unread.
  const int error = socket_.WaitReadable(ToMilliseconds(seconds));
  if (error != 0 && error != platform::kSocketTimedOut) {
    SetError(error);
    return false;
  }
  connected_ = 0;
  return true;
}

int Socket::GetLastError() const { return last_error_; }

int Socket::LocalPort() const {
  platform::Ipv4Endpoint local;
  return socket_.LocalEndpoint(&local) == 0 ? local.port : 0;
}

bool InitSockets() { return true; }

bool CleanupSockets() { return true; }

bool GetLocalAddress(char* buffer, size_t size) {
  std::vector<uint32_t> named;
  std::string name;
  if (platform::LocalHostName(&name)) platform::ResolveIpv4(name, &named);
  for (uint32_t address : named) {
    if (!platform::IsLoopback(address))
      return CopyText(platform::FormatIpv4(address), buffer, size);
  }
  for (uint32_t address : platform::InterfaceAddresses()) {
    if (!platform::IsLoopback(address))
      return CopyText(platform::FormatIpv4(address), buffer, size);
  }
  // A named address that gets this far is a loopback one, used only because the interfaces offered
  // nothing better.
  if (named.empty()) return false;
  return CopyText(platform::FormatIpv4(named.front()), buffer, size);
}

bool GetLocalHostName(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  std::string name, official;
  if (!platform::LocalHostName(&name) || !platform::CanonicalHostName(name, &official))
    return false;
  // Cleared only after both lookups succeeded, so a failure leaves the caller's buffer as it was.
  std::memset(buffer, 0, size);
  return CopyText(official, buffer, size);
}

bool ResolveAddress(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  uint32_t address = 0;
  // The name is copied out first because the same buffer receives the result; strnlen keeps the
  // read within `size` if there is no terminator.
  if (!FirstAddress(std::string(buffer, strnlen(buffer, size)), &address)) return false;
  return CopyText(platform::FormatIpv4(address), buffer, size);
}

bool IsLocalAddress(const char* text) {
  uint32_t address = 0;
  if (!text || !platform::ParseIpv4(text, &address)) return false;
  // Gathered anew on each call, so address changes are noticed, at the price of a name lookup
  // every time.
  const std::vector<uint32_t> own = OwnAddresses();
  return std::find(own.begin(), own.end(), address) != own.end();
}

uint32_t ParseDottedAddress(const char* text) {
  uint32_t address = 0;
  if (!text || !platform::ParseIpv4(text, &address)) return 0;
  // The first number goes into the first byte in memory.
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
      static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}
