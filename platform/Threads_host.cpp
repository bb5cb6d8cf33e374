#include "platform/Threads.h"

// The host runs every thread at the same priority.
namespace platform {
int CurrentThreadPriority() { return 0; }
void SetCurrentThreadPriority(int) {}
}  // namespace platform
