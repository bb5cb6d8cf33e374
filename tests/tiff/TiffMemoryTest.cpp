// What the load of a TIFF holds at its peak, libtiff's own blocks too, stays within what
// the read-ahead counts for it (DeclaredConversion::LoadBytes), and that count is not far
// above it. malloc and its kin are replaced here, so this is a program of its own, for the
// host without sanitizers (which replace them themselves).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "convert/SourcePicture.h"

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

namespace {

TEST(TiffMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  for (const char* name : {"large-rgb16-tiled.tif", "large-ycbcr-jpeg.tif", "large-rgb8-planes.tif",
                           "large-ycbcr-none.tif", "large-cmyk16.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(PICTRIM_TIFF_FIXTURES) + "/" + name;
    ProcessState state;
    state.ZoomMode = true;
    state.Zoom = 1;
    const DeclaredConversion declared = ReadDeclaredConversion(path, state);
    ASSERT_TRUE(declared.Declared);
    const long long before = LiveBytes.load();
    PeakBytes = before;
    SourcePicture loaded = LoadSourcePicture(path, state);
    ASSERT_NE(loaded.Picture, nullptr);
    const long long peak = PeakBytes.load() - before;
    std::printf("%s: peak %.1f MB, counted %.1f MB\n", name, peak / 1048576.0, declared.LoadBytes / 1048576.0);
    EXPECT_LE(peak, static_cast<long long>(declared.LoadBytes));
    EXPECT_LE(static_cast<long long>(declared.LoadBytes), 2 * peak + (1 << 20)) << "counted far above the peak";
  }
}

}  // namespace
