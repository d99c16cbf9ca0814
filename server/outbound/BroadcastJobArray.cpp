#include "server/outbound/BroadcastJobArray.h"

#include "foundation/ByteBuffer.h"
#include "foundation/MessageHeader.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"

BroadcastJobArray::BroadcastJobArray(Socket* console, uint32_t console_word, uint32_t count)
    : NetJobArray(count, nullptr), console_(console), console_word_(console_word) {}

BroadcastJobArray::~BroadcastJobArray() {
  // An array that never ran does not own the connection.
  if (ran_) delete console_;
}

uint32_t BroadcastJobArray::Percent(uint32_t finished, uint32_t count) {
  if (count == 0) return 100;
  return static_cast<uint32_t>(static_cast<double>(finished) / count * 100.0);
}

bool BroadcastJobArray::SendProgress(uint32_t percent) {
  TaggedRecord record;
  record.SetUInt(kPercentKey, percent);
  MessageHeader header;
  SetHeader(&header, console_word_, MessageHeader::kStatusSuccess, record.Length());
  uint8_t bytes[MessageHeader::kSize];
  header.Encode(bytes);
  return console_->SendAll(bytes, sizeof bytes, kReportTimeoutSeconds) &&
         console_->SendAll(record.Data(), record.Length(), kReportTimeoutSeconds);
}

NetJob* BroadcastJobArray::NextJob(int32_t finished) {
  if (lock_.Wait() == 0) return nullptr;
  ran_ = true;
  if (finished >= 0 && static_cast<uint32_t>(finished) < count_) {
    jobs_[finished].SetState(NetJob::kDone);
    ++finished_;
  }
  const bool reported = SendProgress(Percent(finished_, count_));
  if (reported && cancelled_.load() == 0 && next_ < count_) {
    NetJob* answer = &jobs_[next_++];
    answer->SetOwner(this);
    answer->SetThread(ThreadLib::GetCurrentThreadId());
    answer->SetState(NetJob::kRunning);
    lock_.Release();
    return answer;
  }
  if (running_ > 0) --running_;
  const bool last = running_ == 0;
  const bool cancelled = cancelled_.load() != 0;
  if (last && cancelled) done_.Release();
  lock_.Release();
  if (!last) return nullptr;
  // Outside the lock, so that a cancel is not held up by the wait: it
  // closes the connection, which ends the wait at once. The sender's own
  // hold keeps the array alive meanwhile.
  if (!cancelled) {
    console_->WaitForPeerClose(kConsoleCloseWaitSeconds);
    console_->Close();
  }
  listeners_.NotifyAll(this);
  return nullptr;
}

int BroadcastJobArray::Cancel(int64_t timeout_ms) {
  // The connection lives as long as the array; closing it ends a report
  // under way and the last sender's wait for the console.
  console_->Close();
  return NetJobArray::Cancel(timeout_ms);
}
