// BaselineServer: the benchmarks' yardstick. It answers the byte exchanges
// of the client protocol that the scenarios use (the header and go-ahead,
// the login with its challenge and reply, PRESENCESUBSCRIBE, STATUSUPDATE
// with its pushes to the watchers' session connections, STATUSLOOKUP) over
// epoll, with no checks, no accounts and no logging: what this machine can
// do at most with such exchanges.
//
// Run blocks for good; each of its threads has a listener of its own on the
// shared port and its own poller. The sessions and watcher lists are shared
// under a lock.
#pragma once

#include <string>

namespace bench {

// Serves on the address and port with `threads` threads; returns only when
// the port cannot be opened (false).
bool RunBaselineServer(const std::string& address, int port, int threads);

}  // namespace bench
