// Host names and IPv4 addresses of the platform layer.
//
// All functions are thread-safe. Name resolution runs the system resolver on
// a helper thread and waits for it at most a given time, so a resolver that
// hangs never holds the caller longer than that; the wait is an
// interruption point of the thread layer (platform/Thread.h). Addresses are
// IPv4 only, in host order (127.0.0.1 is 0x7F000001).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// How long a name resolution may take before it counts as failed.
inline constexpr int64_t kResolveTimeoutMs = 10000;

// Resolutions that may be under way at once; further ones fail at once, so
// a resolver that hangs cannot pile up threads without end.
inline constexpr int kMaxResolutionsInFlight = 64;

// Parses a dotted address of four decimal numbers ("10.0.0.1"). True, with
// the address, when the text is one; false otherwise.
bool ParseIpv4(const std::string& text, uint32_t* address);

// The dotted text of an address.
std::string FormatIpv4(uint32_t address);

// Every IPv4 address of a host name (a dotted address gives itself without
// asking the resolver), in the resolver's order, without repeats. False
// when the name does not resolve within `timeout_ms`.
bool ResolveIpv4(const std::string& name, std::vector<uint32_t>* addresses,
                 int64_t timeout_ms = kResolveTimeoutMs);

// The resolver's official (canonical) name of a host name. False when the
// name does not resolve within `timeout_ms`.
bool CanonicalHostName(const std::string& name, std::string* canonical,
                       int64_t timeout_ms = kResolveTimeoutMs);

// The name of this host (gethostname). False when it cannot be read.
bool LocalHostName(std::string* name);

// The IPv4 addresses of this host's network interfaces that are up, in the
// system's order, loopback included.
std::vector<uint32_t> InterfaceAddresses();

// True for addresses in 127.0.0.0/8.
bool IsLoopback(uint32_t address);

}  // namespace platform
