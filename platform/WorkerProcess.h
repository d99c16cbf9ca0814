// Worker processes of the load tools of bench/: a program started with its
// standard input and standard output on one end of a connected local
// stream pair (standard error stays the caller's), so that the parent and
// the worker speak over one descriptor in both directions. The parent's
// end works with ReadSome, WriteSome and an EventPoller (EventPoller.h);
// the worker finds its end on descriptors 0 and 1.
//
// Plain functions over process ids and descriptors owned by the caller;
// safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts `program` with `arguments` (argv[0] is the program itself) and
// the caller's environment. On success the worker's process id, with the
// parent's end in `channel` (blocking, close-on-exec; the caller closes it
// with CloseDescriptor); -1 on failure.
long StartWorker(const std::string& program, const std::vector<std::string>& arguments,
                 int* channel);

// Waits up to `timeout_ms` for the worker to end, then kills it (SIGKILL)
// if it has not, and reaps it: its exit code, or 128 + the signal that
// ended it; -1 when it is no child of this process.
int EndWorker(long pid, int timeout_ms);

}  // namespace platform
