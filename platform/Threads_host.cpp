#include "platform/Threads.h"

// The host runs every thread at the same priority.
namespace platform {
int CurrentThreadPriority() { return 0; }
void SetCurrentThreadPriority(int) {}
DecoderThreadScope::DecoderThreadScope() = default;
DecoderThreadScope::~DecoderThreadScope() = default;
}  // namespace platform
