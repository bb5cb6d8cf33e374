// Every allocation a decode makes, failed in turn (host only: malloc and calloc are
// wrapped by the linker, operator new is replaced): each failure ends the decode with a
// nonzero status, or with std::bad_alloc for the conversion to answer (an operator new
// that fails), and in both cases with no Bitmap, the stream where it was and nothing
// left behind; a row decode beside its rows that cannot start its thread inflates alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "PngTestSupport.h"
#include "platform/BitmapServices.h"

extern "C" void* __real_malloc(size_t bytes);
extern "C" void* __real_calloc(size_t count, size_t bytes);

namespace {

// Allocations still to pass before one fails; negative: none fails.
std::atomic<long> Countdown{-1};

bool FailThisOne() { return Countdown.load() >= 0 && Countdown.fetch_sub(1) == 0; }

// Calls `run` with allocation n (from 0) failing: whether one did.
template <typename Run>
bool WithAllocationFailing(long n, Run run) {
  Countdown = n;
  run();
  const bool failedOne = Countdown.load() < 0;
  Countdown = -1;
  return failedOne;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t bytes) { return FailThisOne() ? nullptr : __real_malloc(bytes); }
extern "C" void* __wrap_calloc(size_t count, size_t bytes) {
  return FailThisOne() ? nullptr : __real_calloc(count, bytes);
}

// The replacement new allocates with malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t bytes) {
  void* p = FailThisOne() ? nullptr : __real_malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return FailThisOne() ? nullptr : __real_malloc(bytes ? bytes : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace pngtest;

TEST(PngAllocationTest, EveryFailedAllocationEndsTheDecodeCleanly) {
  // Interlaced, with a palette chunk and a skipped chunk: every buffer is needed.
  const SampleImage im = RandomImage(19, 11, 8, 2, 5);
  PngFile file;
  file.Signature().Chunk("IHDR", Header(19, 11, 8, 2, 1)).Chunk("PLTE", {1, 2, 3}).Chunk("tEXt", {'a', 0});
  const Bytes png = file.Chunk("IDAT", Zlib(EncodeScanlines(im, true, {1, 4}))).Chunk("IEND", {}).Build();
  const long liveBefore = SettledLiveObjects();

  long failed = 0;
  for (long n = 0;; ++n) {
    MemoryStream stream(png);
    BitmapPtr picture;
    int status = PngOk;
    bool thrown = false;
    const bool failedOne = WithAllocationFailing(n, [&] {
      try {
        status = DecodePng(stream, picture);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
    });
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    EXPECT_EQ(stream.Position(), 0u);
    if (!failedOne) {
      ASSERT_FALSE(thrown);
      ASSERT_EQ(status, PngOk);
      EXPECT_EQ(RgbOf(*picture), ExpectedRgb(im));
      break;
    }
    ++failed;
    EXPECT_TRUE(thrown || status != PngOk);
    EXPECT_FALSE(picture);
    EXPECT_EQ(platform::LiveBitmapObjects(), liveBefore);
  }
  // Chunk buffer, section, its pixels, two scanlines, pass row, piece, inflate's state,
  // Bitmap, its header.
  EXPECT_GE(failed, 9);
}

// A palette picture with transparency (the index row and the opacity are needed too) and
// the rows the whole decode gives of it, which every row decode that ends well must give.
void PalettePictureWithItsRows(Bytes& png, Bytes& want) {
  const SampleImage im = RandomImage(19, 11, 8, 3, 6);
  PngFile file;
  file.Signature().Chunk("IHDR", Header(19, 11, 8, 3)).Chunk("PLTE", im.Palette).Chunk("tRNS", {0, 90, 180});
  png = file.Chunk("IDAT", Zlib(EncodeScanlines(im, false, {1, 4}))).Chunk("IEND", {}).Build();
  MemoryStream stream(png);
  BitmapPtr picture;
  ASSERT_EQ(DecodePng(stream, picture, true), PngOk);
  want = BgrRowsOf(*picture);
}

TEST(PngAllocationTest, EveryFailedAllocationEndsTheRowDecodeCleanly) {
  Bytes png, want;
  ASSERT_NO_FATAL_FAILURE(PalettePictureWithItsRows(png, want));

  long failed = 0;
  for (long n = 0;; ++n) {
    MemoryStream stream(png);
    RowRecorder sink;
    sink.Reserve(19, 11);  // the sink's own rows are no allocation of the decode
    int status = PngOk;
    const bool failedOne = WithAllocationFailing(n, [&] { status = DecodePngRows(stream, sink, true); });
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    EXPECT_EQ(stream.Position(), 0u);
    if (!failedOne) {
      ASSERT_EQ(status, PngOk);
      EXPECT_EQ(sink.Colours, want);
      break;
    }
    ++failed;
    EXPECT_NE(status, PngOk);
  }
  // Chunk buffer, inflate's state, two scanlines, index row, piece.
  EXPECT_GE(failed, 6);
}

TEST(PngAllocationTest, EveryFailedAllocationEndsTheRowDecodeBesideTheRowsCleanly) {
  Bytes png, want;
  ASSERT_NO_FATAL_FAILURE(PalettePictureWithItsRows(png, want));

  long failed = 0, inflatedAlone = 0;
  for (long n = 0;; ++n) {
    MemoryStream stream(png);
    RowRecorder sink;
    sink.Reserve(19, 11);
    int status = PngOk;
    const bool failedOne =
        WithAllocationFailing(n, [&] { status = DecodePngRows(stream, sink, true, PngInflateThread::Helper); });
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    EXPECT_EQ(stream.Position(), 0u);
    if (!failedOne) {
      ASSERT_EQ(status, PngOk);
      EXPECT_EQ(sink.Colours, want);
      break;
    }
    ++failed;
    // Without the thread's state no thread starts, and the calling thread inflates.
    if (status == PngOk) {
      ++inflatedAlone;
      EXPECT_EQ(sink.Colours, want);
    }
  }
  // Besides the row decode's own: the ring, its two blocks, the thread's state, and the
  // helper's piece.
  EXPECT_GE(failed, 10);
  EXPECT_EQ(inflatedAlone, 1);
}

}  // namespace
