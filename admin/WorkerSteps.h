// The steps every message handler of the administration service's services
// takes: naming its worker thread as a trace point, and answering the
// poster on the FrontDesk's behalf. Safe from any ThreadLib thread.
#pragma once

#include <cstdint>

class MService;

// The calling thread takes the name (it keeps it after the call).
void NameWorker(const char* name);

// Answers `poster`, which waits for the FrontDesk of `service`, with
// `code`: true when the poster was waiting.
bool AnswerPoster(const MService& service, uint32_t poster, int32_t code);
