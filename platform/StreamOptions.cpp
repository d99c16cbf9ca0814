/*
 * Sets TCP_NODELAY on one descriptor; a failure is not reported to callers.
 */
#include "platform/StreamOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

void SetStreamOptions(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace platform
