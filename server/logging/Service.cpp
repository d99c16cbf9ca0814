/*
 * Runs a service as one thread that receives word lists, dispatches on the first word and replies.
 * CallWords sends the count and a pointer to the caller's words in a ThreadMessage, and the reply
 * comes back in that same message, its payload now the result. The words are not copied here, so
 * they must stay valid until the reply.
 */
#include "server/logging/Service.h"

#include "foundation/ThreadLib.h"

namespace {

// The FrontDesk's answer: the result rides in the payload, which is wide
// enough for a pointer, and its low half in the code.
void Answer(uint32_t caller, intptr_t result) {
  ThreadMessage m;
  m.code = static_cast<int32_t>(result);
  m.payload = reinterpret_cast<void*>(result);
  ThreadLib::Reply(caller, &m);
}

}  // namespace

Service::Service() = default;
Service::~Service() = default;

intptr_t Service::HandleMessage(uint32_t, int32_t, ArgumentWord*) { return 0; }
intptr_t Service::OnStart() { return 1; }
intptr_t Service::OnStop() { return 1; }

intptr_t Service::CallWords(int32_t count, ArgumentWord* words) {
  if (count <= 0 || words == nullptr) return 0;
  // A stop passes even while suspended, since it is what ends the FrontDesk loop.
  if (suspended_.load() != 0 && static_cast<int32_t>(words[0]) != kStop) return 0;
  ThreadMessage m;
  m.code = count;
  m.payload = words;
  if (ThreadLib::Send(frontdesk_.load(), &m) == 0) return 0;
  return reinterpret_cast<intptr_t>(m.payload);
}

intptr_t Service::Start() {
  if (started_.load() != 0) return 0;
  const uint32_t desk = ThreadLib::CreateThread(&Service::FrontDesk, this);
  frontdesk_.store(desk);
  if (desk != 0) {
    ThreadLib::SetThreadName(desk, kFrontDeskName);
    ThreadLib::ResumeThread(desk);
  }
  // Stored only after OnStart has returned, so IsStarted still reads 0 while OnStart runs.
  started_.store(Call(1, kStart));
  return started_.load();
}

intptr_t Service::Stop() {
  if (started_.load() == 0) return 1;
  const intptr_t result = Call(1, kStop);
  started_.store(0);
  // CallWords refuses kStart while this flag is set, so leaving it would make a later Start fail.
  suspended_.store(0);
  return result;
}

intptr_t Service::Suspend() {
  if (started_.load() == 0 || suspended_.load() != 0) return 1;
  return Call(1, kSuspend);
}

int32_t Service::FrontDesk(void* argument) {
  Service* service = static_cast<Service*>(argument);
  for (;;) {
    ThreadMessage m;
    const uint32_t caller = ThreadLib::Receive(&m);
    if (caller == 0) {
      // Receive fails for good only when ThreadLib no longer knows us.
      if (ThreadLib::GetCurrentThreadId() == 0) return 0;
      continue;
    }
    ArgumentWord* words = static_cast<ArgumentWord*>(m.payload);
    if (m.code <= 0 || words == nullptr) {
      Answer(caller, 0);
      continue;
    }
    switch (static_cast<int32_t>(words[0])) {
      case kStart: {
        service->suspended_.store(0);
        const intptr_t result = service->OnStart();
        Answer(caller, result);
        // started_ then stays 0, and Stop returns 1 without calling the ended thread.
        if (result == 0) return 0;
        break;
      }
      case kStop:
        Answer(caller, service->OnStop());
        return 1;
      case kSuspend:
        // A call that passed the check in CallWords before this store still reaches HandleMessage.
        service->suspended_.store(1);
        Answer(caller, 1);
        break;
      default:
        Answer(caller, service->HandleMessage(caller, m.code, words));
        break;
    }
  }
}
