// The resampler's own memory (everything but the rasters, which the bitmaps hold) stays
// small whatever the source: a picture of 3 x 20 000 000 pixels made 20 rows high, and the
// same across, and a picture with opacity across. Every operator new of this test program is counted; the rasters come
// from the platform's row memory and are not.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "image/Resampler.h"

namespace {

std::atomic<size_t> LiveBytes{0};
std::atomic<size_t> PeakBytes{0};

// Each block carries its size in front, aligned as operator new must be.
constexpr size_t Front = alignof(std::max_align_t);

void* Counted(size_t size) {
  void* block = std::malloc(size + Front);
  if (!block) return nullptr;
  *static_cast<size_t*>(block) = size;
  const size_t live = LiveBytes += size;
  size_t peak = PeakBytes.load();
  while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + Front;
}

void Uncounted(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - Front;
  LiveBytes -= *static_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }

namespace {

// What the resampler may hold besides the rasters, however long the source.
constexpr size_t Allowed = size_t(64) << 20;

// A grey picture in Rgb24 rows; channel values 60, 120, 180 by column.
BitmapPtr Picture(int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  EXPECT_EQ(b->Encoding(), PixelEncoding::Rgb24);
  if (b->Encoding() != PixelEncoding::Rgb24) return b;
  std::vector<uint8_t> row(static_cast<size_t>(b->RowStride()), 0);
  for (int32_t x = 0; x < width; ++x) std::memset(&row[3 * size_t(x)], 60 * (1 + x % 3), 3);
  for (int32_t y = 0; y < height; ++y) std::memcpy(b->Row(y), row.data(), row.size());
  return b;
}

struct MemoryCase {
  int32_t SourceWidth, SourceHeight, TargetWidth, TargetHeight;
};

// Shown as 3x20000000_to_4x20 in the test's name and in gtest's output.
void PrintTo(const MemoryCase& c, std::ostream* out) {
  *out << c.SourceWidth << 'x' << c.SourceHeight << "_to_" << c.TargetWidth << 'x' << c.TargetHeight;
}
std::string CaseName(const testing::TestParamInfo<MemoryCase>& info) { return testing::PrintToString(info.param); }

class ResampleMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(ResampleMemory, OwnMemoryStaysSmall) {
  const MemoryCase c = GetParam();
  BitmapPtr source = Picture(c.SourceWidth, c.SourceHeight);
  ASSERT_EQ(source->Encoding(), PixelEncoding::Rgb24);
  BitmapPtr dest = Bitmap::Create(c.TargetWidth, c.TargetHeight);
  const size_t before = LiveBytes.load();
  PeakBytes = before;
  ASSERT_TRUE(Resample(*source, *dest, Lanczos3Kernel, 3.0f));
  EXPECT_LE(PeakBytes.load() - before, Allowed);
  // A picture whose every row (or column) is alike keeps its levels: the sums of a
  // reduction by millions are as exact as any.
  for (int32_t y = 0; y < dest->Height(); ++y)
    for (int32_t x = 0; x < 3 * dest->Width(); ++x) {
      const uint8_t v = dest->Row(y)[x];
      ASSERT_TRUE(v >= 55 && v <= 185) << x << "," << y << ": " << int(v);
    }
}

// A picture with opacity takes its taps in chunks too: its work rows are a raster (four
// singles a pixel, target width x source height, small here), and the rest stays small.
// Uniform opacity keeps the colours' levels, and the opacity its own (the weights of a
// reduction by millions are not normalised: a level or two off).
TEST(ResampleMemoryWithAlpha, OwnMemoryStaysSmall) {
  BitmapPtr source = Picture(20000000, 3);
  ASSERT_EQ(source->Encoding(), PixelEncoding::Rgb24);
  ASSERT_TRUE(source->MakeAlpha(128));
  BitmapPtr dest = Bitmap::Create(20, 4);
  const size_t before = LiveBytes.load();
  PeakBytes = before;
  ASSERT_TRUE(Resample(*source, *dest, Lanczos3Kernel, 3.0f));
  EXPECT_LE(PeakBytes.load() - before, Allowed);
  ASSERT_TRUE(dest->HasAlpha());
  for (int32_t y = 0; y < dest->Height(); ++y) {
    for (int32_t x = 0; x < 3 * dest->Width(); ++x) {
      const uint8_t v = dest->Row(y)[x];
      ASSERT_TRUE(v >= 55 && v <= 185) << x << "," << y << ": " << int(v);
    }
    for (int32_t x = 0; x < dest->Width(); ++x) ASSERT_NEAR(dest->AlphaRow(y)[x], 128, 5) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(LongSources, ResampleMemory,
                         testing::Values(MemoryCase{3, 20000000, 4, 20}, MemoryCase{20000000, 3, 20, 4}), CaseName);

}  // namespace
