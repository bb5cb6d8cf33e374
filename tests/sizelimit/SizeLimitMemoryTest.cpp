// What the search for a file within a size limit holds at its peak stays within what the
// read-ahead counts for it (EncodeAheadBytes): for pictures that are hard and easy to code,
// JPEG of both samplings and WebP with and without opacity, limits met at the run's
// quality, by the bisection, by a smaller size (each converted again from the file) and far
// above any file, whose candidates grow the most.
// Every heap block of this program is counted, the libraries' too (tests/HeapCount), so this
// is a program of its own, for the host without sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "codecs/PngEncoder.h"
#include "convert/FileConversion.h"
#include "convert/OutputPicture.h"
#include "convert/SizeLimit.h"
#include "tests/HeapCount.h"

namespace {

namespace fs = std::filesystem;

// Noise in every byte (the most for both coders), or smooth gradients with a little of it;
// with `alpha` an opacity that varies too.
void WritePicture(const std::string& path, int32_t width, int32_t height, bool noise, bool alpha) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  if (alpha) b->Alpha.assign(size_t(width) * height, 255);
  uint32_t state = 99;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = b->Row(y);
    for (int32_t x = 0; x < width; ++x, p += 3) {
      state = state * 1103515245u + 12345u;
      const uint8_t n = uint8_t(state >> 24);
      if (noise)
        p[0] = n, p[1] = uint8_t(state >> 16), p[2] = uint8_t(state >> 8);
      else
        p[0] = uint8_t(x * 255 / width + (n >> 5)), p[1] = uint8_t(y * 255 / height), p[2] = uint8_t((x + y) / 7);
      if (alpha) b->AlphaRow(y)[x] = uint8_t(x % 256);
    }
  }
  if (!alpha) {
    ASSERT_TRUE(b->SaveBmp(path)) << path;
    return;
  }
  platform::OutputFile file;
  ASSERT_TRUE(file.Create(path) && WritePng(*b, {}, file) && file.Flush()) << path;
}

struct Case {
  const char* Name;
  int32_t Width, Height;
  bool Noise, Alpha;
  OutputFormat Format;
  bool FullChroma;
  uint64_t Limit;
};

TEST(SizeLimitMemory, PeakStaysWithinWhatTheReadAheadCounts) {
  const Case cases[] = {
      {"noise JPEG, a limit met by the bisection", 1600, 1200, true, false, OutputFormat::Jpeg, false, 1000000},
      {"noise JPEG 4:4:4, a limit above every file", 1600, 1200, true, false, OutputFormat::Jpeg, true, 50000000},
      {"noise JPEG, made smaller", 1600, 1200, true, false, OutputFormat::Jpeg, false, 200000},
      {"photo JPEG at its quality", 1600, 1200, false, false, OutputFormat::Jpeg, false, 2000000},
      {"photo JPEG 4:4:4, a limit met by the bisection", 1600, 1200, false, false, OutputFormat::Jpeg, true, 150000},
      {"wide noise JPEG", 8000, 40, true, false, OutputFormat::Jpeg, false, 300000},
      {"noise WebP, a limit met by the bisection", 800, 600, true, false, OutputFormat::Webp, false, 400000},
      {"noise WebP, a limit above every file", 800, 600, true, false, OutputFormat::Webp, false, 50000000},
      {"noise WebP, made smaller", 800, 600, true, false, OutputFormat::Webp, false, 150000},
      {"photo WebP with opacity, a limit met by the bisection", 800, 600, false, true, OutputFormat::Webp, false,
       12000},
  };
  const std::string folder = (fs::current_path() / "work-size-limit-memory").string();
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder + "/source" + (c.Alpha ? ".png" : ".bmp");
    WritePicture(path, c.Width, c.Height, c.Noise, c.Alpha);
    ProcessState state;
    state.ZoomMode = true;
    state.Zoom = 1;
    state.Format = c.Format;
    state.JpegFullChroma = c.FullChroma;
    state.MaxBytes = c.Limit;
    const FileWork work{RowControl{}, SafePoint{}, 1};
    ConvertedFile converted = ConvertFile(path, state, work);
    ASSERT_TRUE(converted.Output);
    const uint64_t counted = EncodeAheadBytes(converted, state);
    const long long picture = static_cast<long long>(ConvertedBytes(converted));
    const HeapPeak heap;
    FitSizeLimit(converted, path, state, work);
    ASSERT_EQ(converted.Encoded.Outcome, FileOutcome::Written);
    // The picture was held before the count began: the search at its size holds it beside
    // its own memory. A smaller try comes after it is given back, to the row memory, which
    // keeps its block for the next rows (beyond this count, as for every conversion).
    const bool smaller = converted.Encoded.Width != c.Width;
    const long long peak = heap.Bytes() + (smaller ? 0 : picture);
    EXPECT_LE(converted.Encoded.File.size(), c.Limit);
    std::printf("%s: quality %d, %dx%d, peak %.2f MB, counted %.2f MB\n", c.Name, converted.Encoded.Quality,
                converted.Encoded.Width, converted.Encoded.Height, peak / 1048576.0, counted / 1048576.0);
    EXPECT_LE(peak, static_cast<long long>(counted));
    fs::remove(path);
  }
  fs::remove_all(folder);
}

}  // namespace
