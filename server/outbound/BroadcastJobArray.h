// BroadcastJobArray: the job array of a system message, which tells the
// console its progress as the pushes run.
//
// After every finished job the sender that finished it sends the console
// the record {"Percent": finished jobs / job count x 100, truncated} under
// the header {the console's word, 1, n}; the report after the last job is
// the one that says 100. A report that cannot be sent (the console went)
// ends the sender, so a console that closes stops the pushes. When the last
// sender is done, the array waits up to kConsoleCloseWaitSeconds for the
// console to close, then closes the console's connection and tells its
// listeners.
//
// Ownership of the console's connection: the array owns it from the moment
// a sender has run (a submit that succeeded) and frees it when it ends; an
// array whose submit failed has run nothing and leaves the connection to
// the caller.
//
// Thread contract: as NetJobArray; the progress reports are sent under the
// array's lock, so they never interleave. Not copyable.
#pragma once

#include <cstdint>

#include "server/outbound/NetJob.h"

class Socket;

class BroadcastJobArray : public NetJobArray {
 public:
  static constexpr char kPercentKey[] = "Percent";
  // The wait for the console to close after the last push.
  static constexpr int kConsoleCloseWaitSeconds = 10;
  // The longest a progress report may take to go out.
  static constexpr int kReportTimeoutSeconds = 60;

  // `count` jobs reporting to `console` (not null; not owned until a
  // sender runs) under the console's protocol word.
  BroadcastJobArray(Socket* console, uint32_t console_word, uint32_t count);
  ~BroadcastJobArray() override;
  BroadcastJobArray(const BroadcastJobArray&) = delete;
  BroadcastJobArray& operator=(const BroadcastJobArray&) = delete;

  // Reports the progress, then as NetJobArray::NextJob; the last sender
  // also waits for the console and closes its connection.
  NetJob* NextJob(int32_t finished) override;
  // Closes the console's connection, then as NetJobArray::Cancel.
  int Cancel(int64_t timeout_ms) override;

  // The percent after `finished` of `count` jobs, as reported.
  static uint32_t Percent(uint32_t finished, uint32_t count);

 private:
  bool SendProgress(uint32_t percent);

  Socket* console_;
  const uint32_t console_word_;
  uint32_t finished_ = 0;
  // Set by the first NextJob: from then on the connection is the array's.
  bool ran_ = false;
};
