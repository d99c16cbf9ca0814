/*
 * Turns host names into IPv4 addresses and canonical names, and converts, lists and classifies
 * addresses in host order. Both name queries go through Lookup, which starts a detached thread
 * running Resolve and waits on an eventfd for at most the given time. The two sides share one
 * reference-counted Resolution, so the helper can still finish after its caller has left. A
 * process-wide counter limits the helpers running at once.
 */
#include "platform/SocketNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/DescriptorWait.h"

namespace platform {
namespace {

// One resolution, shared by the caller and the helper thread; whichever
// lets go last frees it, so a caller that gave up leaves nothing behind.
struct Resolution {
  // A failed eventfd leaves done at -1, which Lookup checks before it starts a helper.
  Resolution() : done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  Resolution(const Resolution&) = delete;
  Resolution& operator=(const Resolution&) = delete;
  ~Resolution() {
    if (done >= 0) ::close(done);
  }

  const int done;  // readable once the helper has finished
  std::string name;
  std::mutex mutex;  // guards the results below
  bool finished = false;
  bool resolved = false;
  std::vector<uint32_t> addresses;
  std::string canonical;
};

// Counts helpers, not waiting callers: a lookup that timed out keeps its place until getaddrinfo
// returns.
std::atomic<int> g_in_flight{0};

void Resolve(const std::shared_ptr<Resolution>& resolution) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  const int status = ::getaddrinfo(resolution->name.c_str(), nullptr, &hints, &result);
  std::vector<uint32_t> addresses;
  std::string canonical;
  if (status == 0) {
    for (const addrinfo* entry = result; entry; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
      const uint32_t address =
          ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
      if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(address);
      }
      if (canonical.empty() && entry->ai_canonname) canonical = entry->ai_canonname;
    }
    ::freeaddrinfo(result);
  }
  {
    // The results are stored before the eventfd is written, so a caller woken by it finds them
    // complete.
    std::lock_guard<std::mutex> lock(resolution->mutex);
    resolution->finished = true;
    resolution->resolved = !addresses.empty();
    resolution->addresses = std::move(addresses);
    resolution->canonical = std::move(canonical);
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(resolution->done, &one, sizeof one);
}

// Runs the resolver on a helper thread and waits for it. False when the
// name did not resolve in time, or no helper could be started.
bool Lookup(const std::string& name, int64_t timeout_ms, std::vector<uint32_t>* addresses,
            std::string* canonical) {
  if (name.empty()) return false;
  auto resolution = std::make_shared<Resolution>();
  if (resolution->done < 0) return false;
  resolution->name = name;
  // fetch_add returns the count before the call: with a limit of 64, the 64th helper sees 63 and
  // starts, the next sees 64 and takes its increment back.
  if (g_in_flight.fetch_add(1) >= kMaxResolutionsInFlight) {
    g_in_flight.fetch_sub(1);
    return false;
  }
  try {
    std::thread([resolution] {
      Resolve(resolution);
      g_in_flight.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    // The lambda never ran, so its decrement has to happen here.
    g_in_flight.fetch_sub(1);
    return false;
  }
  // On time-out the helper runs on with its own reference, and its late result is dropped with the
  // Resolution.
  if (WaitForDescriptor(resolution->done, POLLIN, timeout_ms) <= 0) return false;
  std::lock_guard<std::mutex> lock(resolution->mutex);
  if (!resolution->finished || !resolution->resolved) return false;
  if (addresses) *addresses = resolution->addresses;
  if (canonical) *canonical = resolution->canonical.empty() ? name : resolution->canonical;
  return true;
}

}  // namespace

bool ParseIpv4(const std::string& text, uint32_t* address) {
  in_addr parsed{};
  // inet_pton returns 1 only for a complete dotted address; otherwise the output stays untouched.
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  *address = ntohl(parsed.s_addr);
  return true;
}

std::string FormatIpv4(uint32_t address) {
  in_addr value{};
  value.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

bool ResolveIpv4(const std::string& name, std::vector<uint32_t>* addresses, int64_t timeout_ms) {
  uint32_t address = 0;
  // A dotted address starts no helper and takes no place under the limit.
  if (ParseIpv4(name, &address)) {
    addresses->assign(1, address);
    return true;
  }
  return Lookup(name, timeout_ms, addresses, nullptr);
}

bool CanonicalHostName(const std::string& name, std::string* canonical, int64_t timeout_ms) {
  return Lookup(name, timeout_ms, nullptr, canonical);
}

bool LocalHostName(std::string* name) {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The last byte is withheld and stays zero, so even a cut-off name is terminated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return false;
  *name = buffer;
  return !name->empty();
}

std::vector<uint32_t> InterfaceAddresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs reports a null address for interfaces that have none.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    const uint32_t address =
        ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

// The top byte decides: 0x7F000001 >> 24 is 0x7F, which is 127.
bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace platform
