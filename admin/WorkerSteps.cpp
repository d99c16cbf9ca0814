/*
 * Names the calling thread, and replies to a poster under the front desk thread's id instead of
 * the worker's own.
 */
#include "admin/WorkerSteps.h"

#include "foundation/MService.h"
#include "foundation/ThreadLib.h"

void NameWorker(const char* name) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), name);
}

bool AnswerPoster(const MService& service, uint32_t poster, int32_t code) {
  ThreadMessage answer;
  answer.code = code;
  return ThreadLib::ReplyFor(poster, service.GetFrontDeskThread(), &answer);
}
