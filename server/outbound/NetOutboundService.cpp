#include "server/outbound/NetOutboundService.h"

#include <new>
#include <vector>

#include "accounts/ContactAddress.h"
#include "accounts/RequestAddress.h"
#include "foundation/BufferArray.h"
#include "foundation/SlotRecord.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/OutboundHost.h"

namespace {

void AnswerPoster(uint32_t poster, uint32_t frontdesk, int32_t code) {
  ThreadMessage answer;
  answer.code = code;
  ThreadLib::ReplyFor(poster, frontdesk, &answer);
}

// The address the debug texts show of an array.
unsigned AddressText(const void* array) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(array));
}

// A sender's holds: of its array, which it lets go of when it ends (also
// when the thread is terminated), and of the service, which a stop waits
// for, so that no sender touches a service that is gone.
class SenderHold {
 public:
  SenderHold(NetJobArray* array, std::atomic<int32_t>& senders) : array_(array), senders_(senders) {
    senders_.fetch_add(1);
  }
  ~SenderHold() {
    NetJobArray::Drop(array_);
    senders_.fetch_sub(1);  // the sender's last touch of the service
  }
  SenderHold(const SenderHold&) = delete;
  SenderHold& operator=(const SenderHold&) = delete;

 private:
  NetJobArray* array_;
  std::atomic<int32_t>& senders_;
};

}  // namespace

NetOutboundService::NetOutboundService(OutboundHost& host)
    : MService("NetOutboundService"), host_(host) {}

NetOutboundService::~NetOutboundService() { delete table_.exchange(nullptr); }

ByteBuffer NetOutboundService::ArrayKey(const NetJobArray* array) {
  return SlotRecord::EncodePointer(array);
}

uint32_t NetOutboundService::RunningArrays() const {
  IndexedTable* table = table_.load();
  return table != nullptr ? table->Count() : 0;
}

NetJobArray* NetOutboundService::MESSAGE_SUBMIT(NetJobArray* array) {
  if (array == nullptr) return nullptr;
  IndexedTable* table = table_.load();
  bool listed = false, registered = false;
  if (EnterEntryPoint("NetOutboundService::MESSAGE_SUBMIT") && table != nullptr) {
    array->SetOutbound(this);
    listed = array->Listeners().Add(this) != 0;
    if (listed) {
      BufferArray row(1);
      registered = row.Set(0, ArrayKey(array)) != 0 && table->Insert(row) != 0;
    }
    if (registered && array->StartSenders(kSenderThreads, &NetOutboundService::JobSender) != 0) {
      host_.Print(String::Format("Submit NetJobArray 0x%08X (%d) OK...", AddressText(array),
                                 static_cast<int>(table->Count())));
      return array;
    }
  }
  // Nothing runs: the array leaves the table and is freed.
  if (registered) table->Remove(0, ArrayKey(array));
  if (listed) array->Listeners().Remove(this);
  host_.Print(String::Format("*****Submit NetJobArray 0x%08X (%d) FAILED", AddressText(array), 0));
  NetJobArray::Drop(array);
  return nullptr;
}

int32_t NetOutboundService::JobSender(void* first_job) {
  NetJob* job = static_cast<NetJob*>(first_job);
  NetJobArray* array = job->GetOwner();
  NetOutboundService* service = array->GetOutbound();
  SenderHold hold(array, service->senders_);
  while (job != nullptr) {
    service->RunJob(*job);
    job = array->NextJob(job->GetIndex());
  }
  service->host_.Print(
      String::Format("NetJobArray[0x%08X]::Sender Thread Exits....", AddressText(array)));
  return 0;
}

void NetOutboundService::RunJob(NetJob& job) {
  switch (job.GetType()) {
    case kJobSystemMessageBroadcast:
      SYSTEMMESSAGEBROADCAST(host_, job);
      break;
    case kJobStatusUpdateNotify:
      STATUSUPDATENOTIFY(host_, job);
      break;
    case kJobOverrideNotify:
      OVERRIDENOTIFY(host_, job);
      break;
    case kJobProxyCallForward:
      PROXYCALLFORWARD(host_, job);
      break;
    case kJobPrivacyRequestForward:
      PRIVACYREQUESTFORWARD(host_, job);
      break;
    case kJobStatusUpdateNotifyForward:
      if (ForwardStatusToPeer(host_, job, timing_) == 0) {
        RequestAddress address;
        address.FromTaggedRecord(job.Content());
        // Names are stored lower-cased; a peer's record may spell them otherwise.
        const String watched = address.GetRequesteeUserName().ToLower();
        host_.DeleteWatcher(watched, ContactAddress(address.GetRequesterUserName().ToLower(),
                                                    address.GetRequesterServerName()));
      }
      break;
    default:
      break;
  }
}

int NetOutboundService::OnUpdate(ListenerList* list, void* array) {
  // Refused while the service stops: the stop frees the array then.
  Post(3, kMessageUpdate, list, array);
  return 1;
}

int32_t NetOutboundService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  const uint32_t self = ThreadLib::GetCurrentThreadId();
  ThreadLib::SetThreadName(self, "NetOutboundService::Worker");
  if (count < 3 || static_cast<int32_t>(words[0]) != kMessageUpdate) {
    ThreadLib::SetThreadName(self, "NetOutboundService::default");
    AnswerPoster(poster, GetFrontDeskThread(), 0);
    return 0;
  }
  ThreadLib::SetThreadName(self, "NetOutboundService::MESSAGE_UPDATE");
  auto* array = reinterpret_cast<NetJobArray*>(words[2]);
  if (array == nullptr) {
    AnswerPoster(poster, GetFrontDeskThread(), 0);
    return 0;
  }
  AnswerPoster(poster, GetFrontDeskThread(), 1);
  return Update(array);
}

int32_t NetOutboundService::Update(NetJobArray* array) {
  IndexedTable* table = table_.load();
  const String text = array->GetText();
  const bool cancelled = array->IsCancelled() != 0;
  if (table == nullptr || table->Remove(0, ArrayKey(array)).Count() == 0) {
    host_.Print(
        String::Format("*****NetJobArray 0x%08X [Update] (%d) FAILED", AddressText(array), 0));
    return 0;
  }
  // Let go at once, so that a stop ending this worker cannot strand the
  // array. Its last sender still holds it until it has left NextJob.
  NetJobArray::Drop(array);
  host_.Print(String::Format("Waiting For NetJobArray 0x%08X (%d)[%s]...", AddressText(array),
                             static_cast<int>(table->Count()), text.CStr()));
  if (!cancelled && text.Length() != 0) host_.CompleteStatusBroadcast(text);
  host_.Print(String::Format("NetJobArray 0x%08X [Update] (%d) OK...", AddressText(array),
                             static_cast<int>(table->Count())));
  return 1;
}

int32_t NetOutboundService::OnStart() {
  suspended_.store(0);
  IndexedTable* table = new (std::nothrow) IndexedTable(1, kTableBuckets);
  delete table_.exchange(table);
  return table != nullptr ? 1 : 0;
}

int32_t NetOutboundService::OnStop() {
  suspended_.store(1);
  IndexedTable* table = table_.exchange(nullptr);
  if (table == nullptr) return 1;
  std::vector<BufferArray> rows;
  table->TakeAll(rows);
  for (const BufferArray& row : rows) {
    auto* array = static_cast<NetJobArray*>(SlotRecord::DecodePointer(row.Slot(0)));
    array->Cancel(kCancelWaitMs);
    // Its completion notice was refused; the array is freed here, once its
    // last sender lets go of it.
    NetJobArray::Drop(array);
  }
  delete table;
  // A last sender may be posting its array's end to this FrontDesk, which
  // is busy here: its post is taken and refused, so that it can leave.
  for (int64_t waited = 0; senders_.load() > 0 && waited < kSenderExitWaitMs;
       waited += kSenderExitStepMs) {
    ThreadMessage post;
    const uint32_t poster = ThreadLib::ReceiveWithTimeout(&post, kSenderExitStepMs);
    if (poster != 0) {
      ThreadMessage refusal;
      refusal.code = 0;
      ThreadLib::Reply(poster, &refusal);
    }
  }
  return 1;
}
