#include "tests/HeapCount.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long long> LiveBytes{0};
std::atomic<long long> PeakBytes{0};

void* Counted(void* block) {
  if (!block) return nullptr;
  const long long live = LiveBytes += static_cast<long long>(malloc_usable_size(block));
  long long peak = PeakBytes.load();
  while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}

void Uncount(void* block) {
  if (block) LiveBytes -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
void free(void* block) {
  Uncount(block);
  __libc_free(block);
}
void* realloc(void* block, size_t size) {
  Uncount(block);
  void* moved = __libc_realloc(block, size);
  if (!moved && size) Counted(block);  // the old block stays
  return Counted(moved);
}
void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block = Counted(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
}

HeapPeak::HeapPeak() : Before(LiveBytes.load()) { PeakBytes = Before; }

long long HeapPeak::Bytes() const { return PeakBytes.load() - Before; }
