#pragma once
// The system's own zero-filled blocks behind AllocateZeroedRows (BitmapServices.h):
// GlobalAlloc in the windows build, calloc on the host.
#include <cstddef>

namespace platform {
void* SystemZeroedBlock(size_t bytes);
void SystemFreeBlock(void* block);
}  // namespace platform
