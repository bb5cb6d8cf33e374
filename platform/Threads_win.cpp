#include "platform/Threads.h"

#include <windows.h>
#include <objbase.h>

namespace platform {
int CurrentThreadPriority() { return GetThreadPriority(GetCurrentThread()); }
void SetCurrentThreadPriority(int priority) { SetThreadPriority(GetCurrentThread(), priority); }

DecoderThreadScope::DecoderThreadScope()
    : Initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

DecoderThreadScope::~DecoderThreadScope() {
  if (Initialised) CoUninitialize();
}
}  // namespace platform
