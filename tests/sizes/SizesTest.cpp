// The sizes of a conversion: the target size of every kind of choice worked out by hand,
// and Fill's bytes, which are those of the picture resized to its cover and cut, on every
// resampler path and through the whole conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "codecs/PictureLoader.h"
#include "convert/ConversionSize.h"
#include "convert/OutputPicture.h"
#include "convert/SourcePicture.h"
#include "image/Resampler.h"
#include "tests/alpha/AlphaFixtures.h"
#include "tests/colour/ColourFixtures.h"
#include "tests/pipeline/RunFixture.h"

namespace fs = std::filesystem;

namespace {

enum class Mode { Zoom, Fit, Fill, Stretch, LongEdge };

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::Zoom: return "zoom";
    case Mode::Fit: return "fit";
    case Mode::Fill: return "fill";
    case Mode::Stretch: return "stretch";
    case Mode::LongEdge: return "long edge";
  }
  return "?";
}

// Fill and the turned box as the window and the console runner set them; the fields a
// choice does not use are set too, to show they are not looked at.
void SetChoice(ProcessState& state, Mode mode, int32_t width, int32_t height, bool turn, bool shrink) {
  state.ZoomMode = mode == Mode::Zoom;
  state.Zoom = 0.5;
  state.Width = width;
  state.Height = height;
  state.LongEdge = mode == Mode::LongEdge ? width : 0;
  state.SaveRatio = mode != Mode::Stretch;
  state.Fill = mode != Mode::Fit;
  state.AnyOrientation = turn;
  state.ShrinkOnly = shrink;
}

TEST(TargetSize, EveryChoiceWorkedByHand) {
  constexpr int32_t big = std::numeric_limits<int32_t>::max();
  const struct {
    Mode mode;
    int32_t width, height;  // the box; the long edge in width
    bool turn, shrink;
    int32_t sourceWidth, sourceHeight;
    int32_t newWidth, newHeight, coverWidth, coverHeight, left, top;
    bool fits;
  } cases[] = {
      // Fill: the cover takes the box's width (a box wider than the picture) or its height,
      // and the window lies in its middle, halves rounded down.
      {Mode::Fill, 1000, 1000, false, false, 1600, 1200, 1000, 1000, 1333, 1000, 166, 0, true},  // 1333.33
      {Mode::Fill, 1000, 1000, false, false, 1200, 1600, 1000, 1000, 1000, 1333, 0, 166, true},
      {Mode::Fill, 5, 5, false, false, 7, 3, 5, 5, 11, 5, 3, 0, true},        // 11.67; (11 - 5) / 2
      {Mode::Fill, 4, 5, false, false, 3, 7, 4, 5, 4, 9, 0, 2, true},         // 9.33; (9 - 5) / 2
      {Mode::Fill, 100, 40, false, false, 96, 64, 100, 40, 100, 66, 0, 13, true},  // 66.67
      {Mode::Fill, 800, 600, false, false, 1600, 1200, 800, 600, 800, 600, 0, 0, true},  // the same ratio
      {Mode::Fill, 100, 100, false, false, 1, 1000, 100, 100, 100, 100000, 0, 49950, true},  // a 1-pixel side
      {Mode::Fill, 10, 10, false, false, 1000, 1, 10, 10, 10000, 10, 4995, 0, true},
      {Mode::Fill, 32768, 32768, false, false, 65535, 1, 32768, 32768, 2147450880, 32768, 1073709056, 0, true},
      // A cover side past 32 bits: 32768 x 65536 is 2^31.
      {Mode::Fill, 32768, 32768, false, false, 65536, 1, 32768, 32768, big, 32768, (big - 32768) / 2, 0, false},
      {Mode::Fill, 30000, 30000, false, false, 1, 100000, 30000, 30000, 30000, big, 0, (big - 30000) / 2, false},
      // Shrink only: a cover no smaller than the picture keeps it as it is, uncut.
      {Mode::Fill, 100, 100, false, true, 300, 200, 100, 100, 150, 100, 25, 0, true},
      {Mode::Fill, 100, 100, false, true, 80, 60, 80, 60, 80, 60, 0, 0, true},     // cover 133 x 100
      {Mode::Fill, 100, 100, false, true, 120, 60, 120, 60, 120, 60, 0, 0, true},  // cover 200 x 100
      {Mode::Fill, 100, 100, false, true, 100, 300, 100, 300, 100, 300, 0, 0, true},  // cover = the picture
      {Mode::Fill, 30000, 30000, false, true, 100000, 1, 100000, 1, 100000, 1, 0, 0, true},
      // The turned box: a picture taller than wide in a box wider than tall, and the other
      // way; a square picture or box never turns.
      {Mode::Fit, 1600, 1200, false, false, 1200, 1600, 900, 1200, 900, 1200, 0, 0, true},
      {Mode::Fit, 1600, 1200, true, false, 1200, 1600, 1200, 1600, 1200, 1600, 0, 0, true},
      {Mode::Fit, 1200, 1600, true, false, 1600, 1200, 1600, 1200, 1600, 1200, 0, 0, true},
      {Mode::Fit, 1600, 1200, true, false, 1600, 1200, 1600, 1200, 1600, 1200, 0, 0, true},
      {Mode::Fit, 1600, 1200, true, false, 1000, 1000, 1200, 1200, 1200, 1200, 0, 0, true},
      {Mode::Fit, 1000, 1000, true, false, 1200, 1600, 750, 1000, 750, 1000, 0, 0, true},
      {Mode::Fill, 1600, 1000, true, false, 900, 1600, 1000, 1600, 1000, 1777, 0, 88, true},  // 1777.78
      {Mode::Fill, 1600, 1000, false, false, 900, 1600, 1600, 1000, 1600, 2844, 0, 922, true},  // 2844.44
      {Mode::Stretch, 80, 60, true, false, 300, 400, 60, 80, 60, 80, 0, 0, true},
      {Mode::Stretch, 80, 60, true, false, 400, 300, 80, 60, 80, 60, 0, 0, true},
      {Mode::Stretch, 60, 80, true, false, 400, 300, 80, 60, 80, 60, 0, 0, true},
      {Mode::Stretch, 80, 60, true, false, 400, 400, 80, 60, 80, 60, 0, 0, true},
      {Mode::Stretch, 80, 80, true, false, 300, 400, 80, 80, 80, 80, 0, 0, true},
      {Mode::Stretch, 80, 60, false, false, 300, 400, 80, 60, 80, 60, 0, 0, true},
      // Shrink only with the turned box: the turned size is what is compared.
      {Mode::Stretch, 200, 100, true, true, 300, 400, 100, 200, 100, 200, 0, 0, true},
      {Mode::Stretch, 500, 350, true, true, 300, 400, 300, 400, 300, 400, 0, 0, true},
      {Mode::Stretch, 500, 350, false, true, 300, 400, 500, 350, 500, 350, 0, 0, true},
      {Mode::Fit, 1600, 1200, true, true, 600, 800, 600, 800, 600, 800, 0, 0, true},
      {Mode::Fit, 1600, 1200, false, true, 3000, 4000, 900, 1200, 900, 1200, 0, 0, true},
      {Mode::Fit, 1024, 1024, false, true, 640, 480, 640, 480, 640, 480, 0, 0, true},
      {Mode::Fit, 100, 100, false, false, 3, 7, 42, 100, 42, 100, 0, 0, true},  // 42.86
      // The long edge: neither the box, nor the ratio, nor Fill, nor the turned box counts.
      {Mode::LongEdge, 1000, 0, true, false, 1600, 1200, 1000, 750, 1000, 750, 0, 0, true},
      {Mode::LongEdge, 1000, 0, true, false, 1200, 1600, 750, 1000, 750, 1000, 0, 0, true},
      {Mode::LongEdge, 100, 0, false, false, 3, 7, 42, 100, 42, 100, 0, 0, true},
      {Mode::LongEdge, 100, 0, false, false, 500, 500, 100, 100, 100, 100, 0, 0, true},
      {Mode::LongEdge, 100, 0, false, false, 1, 1000, 0, 100, 0, 100, 0, 0, true},  // 0.1
      {Mode::LongEdge, 1000, 0, false, true, 800, 600, 800, 600, 800, 600, 0, 0, true},
      {Mode::LongEdge, 1000, 0, false, true, 1600, 1200, 1000, 750, 1000, 750, 0, 0, true},
      // Zoom: the box's choices do not apply either.
      {Mode::Zoom, 10, 10, true, false, 1600, 1200, 800, 600, 800, 600, 0, 0, true},
      {Mode::Zoom, 10, 10, true, true, 1600, 1200, 800, 600, 800, 600, 0, 0, true},
  };
  for (const auto& c : cases) {
    ProcessState state;
    SetChoice(state, c.mode, c.width, c.height, c.turn, c.shrink);
    TargetSize size;
    SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " " + ModeName(c.mode) +
                 " " + std::to_string(c.width) + "x" + std::to_string(c.height) + (c.turn ? " turned" : "") +
                 (c.shrink ? " shrink only" : ""));
    EXPECT_EQ(ComputeTargetSize(c.sourceWidth, c.sourceHeight, state, size), c.fits);
    EXPECT_EQ(size.Width, c.newWidth);
    EXPECT_EQ(size.Height, c.newHeight);
    EXPECT_EQ(size.CoverWidth, c.coverWidth);
    EXPECT_EQ(size.CoverHeight, c.coverHeight);
    EXPECT_EQ(size.WindowLeft, c.left);
    EXPECT_EQ(size.WindowTop, c.top);
    // The output's sides alone, as the size rule and the texts take them.
    int32_t w = -1, h = -1;
    EXPECT_EQ(ComputeTargetSize(c.sourceWidth, c.sourceHeight, state, w, h), c.fits);
    EXPECT_EQ(w, c.newWidth);
    EXPECT_EQ(h, c.newHeight);
  }
}

// ---------------------------------------------------------------------------------------
// Fill's bytes.

using Bytes = std::vector<uint8_t>;

// The colour rows and the opacity of a window of the picture.
Bytes WindowBytes(const Bitmap& b, int32_t left, int32_t top, int32_t width, int32_t height) {
  Bytes out;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* colours = b.Row(top + row) + 3 * left;
    out.insert(out.end(), colours, colours + 3 * width);
    if (!b.HasAlpha()) continue;
    const uint8_t* opacity = b.AlphaRow(top + row) + left;
    out.insert(out.end(), opacity, opacity + width);
  }
  return out;
}
Bytes AllBytes(const Bitmap& b) { return WindowBytes(b, 0, 0, b.Width(), b.Height()); }

// Empty for the same bytes; else where they first differ.
std::string Difference(const Bytes& got, const Bytes& expected) {
  if (got == expected) return "";
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " +
         std::to_string(expected.size()) + ")" +
         (at < got.size() && at < expected.size()
              ? ": " + std::to_string(got[at]) + " instead of " + std::to_string(expected[at])
              : std::string());
}

std::vector<ResamplePath> EveryPath() {
  std::vector<ResamplePath> paths = {ResamplePath::Reference};
  for (ResamplePath p : {ResamplePath::Sse2, ResamplePath::Avx2, ResamplePath::Streamed})
    if (ResamplePathAvailable(p)) paths.push_back(p);
  return paths;
}

const char* PathName(ResamplePath path) {
  switch (path) {
    case ResamplePath::Fastest: return "fastest";
    case ResamplePath::Reference: return "reference";
    case ResamplePath::Sse2: return "SSE2";
    case ResamplePath::Avx2: return "AVX2";
    case ResamplePath::Streamed: return "streamed";
  }
  return "?";
}

// The pictures of the table, written in code (and the orientation suite's turned photos).
class FillBytes : public pipelinetest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    const auto put = [this](const std::string& name, const Bytes& bytes) {
      pipelinetest::WriteBytes(In(Src, name), std::string(bytes.begin(), bytes.end()));
    };
    put("photo.png", fixtures::ColourPng(false));  // 96 x 64
    put("p3.png", fixtures::WithChunkAfterHeader(fixtures::ColourPng(false),
                                                 fixtures::IccpChunk(fixtures::DisplayP3Profile())));
    put("disc.png", alphatest::RgbaPng(alphatest::SoftDisc()));  // 40 x 30, transparent corners
    put("lines.png", alphatest::RgbaPng(alphatest::CrossedLines()));  // 21 x 9
    const std::string turned = std::string(PICTRIM_TEST_SOURCE) + "/../orientation/fixtures/";
    fs::copy_file(turned + "jpeg-ii-6.jpg", In(Src, "turned.jpg"));  // 24 x 16 stored, 16 x 24 upright
    fs::copy_file(turned + "png-8.png", In(Src, "turned.png"));
  }

  // The state of a Fill into `width` x `height` written as `format`.
  void Choose(int32_t width, int32_t height, bool turn, OutputFormat format) {
    SetChoice(State, Mode::Fill, width, height, turn, false);
    State.Format = format;
  }

  // The picture resized to its whole cover on the reference path and cut, its colours
  // made sRGB before or after as the cover's size calls for: what Fill must give.
  Bytes Expected(const std::string& path, const TargetSize& size) {
    SourcePicture loaded = LoadSourcePicture(path, State);
    EXPECT_NE(loaded.Picture, nullptr);
    if (!loaded.Picture) return {};
    ResampleOptions options;
    options.Path = ResamplePath::Reference;
    options.FlattenOnto = loaded.Picture->HasAlpha() && !WritesAlpha(State);
    const bool first = loaded.Colours && (options.FlattenOnto ||
                                          int64_t(size.CoverWidth) * size.CoverHeight >=
                                              int64_t(loaded.Picture->Width()) * loaded.Picture->Height());
    if (first) loaded.Colours->ConvertPicture(*loaded.Picture);
    BitmapPtr cover = Bitmap::Create(size.CoverWidth, size.CoverHeight);
    EXPECT_TRUE(Resample(*loaded.Picture, *cover, Lanczos3Kernel, 3.0f, SafePoint{}, options));
    if (loaded.Colours && !first) loaded.Colours->ConvertPicture(*cover);
    return WindowBytes(*cover, size.WindowLeft, size.WindowTop, size.Width, size.Height);
  }
};

// Opaque and transparent (kept, or flattened for JPEG and BMP), tagged with a profile
// (converted before the resize where the cover is the larger picture, though the output
// is smaller), and photos turned upright first (their box turned too): through
// ResizeForOutput, and through Resample's window on every path.
TEST_F(FillBytes, AreTheCoverResizedAndCut) {
  const struct {
    const char* file;
    int32_t width, height;
    bool turn;
    OutputFormat format;
    int32_t uprightWidth, uprightHeight;
  } cases[] = {
      {"photo.png", 40, 40, false, OutputFormat::Bmp, 96, 64},
      {"photo.png", 31, 77, false, OutputFormat::Png, 96, 64},
      {"photo.png", 150, 20, false, OutputFormat::Jpeg, 96, 64},
      {"p3.png", 100, 40, false, OutputFormat::Png, 96, 64},  // cover 100 x 66 > 96 x 64 > 100 x 40
      {"p3.png", 50, 50, false, OutputFormat::Bmp, 96, 64},   // cover 75 x 50
      {"disc.png", 25, 25, false, OutputFormat::Png, 40, 30},
      {"disc.png", 9, 30, false, OutputFormat::Webp, 40, 30},
      {"disc.png", 25, 25, false, OutputFormat::Jpeg, 40, 30},
      {"lines.png", 7, 7, false, OutputFormat::Png, 21, 9},
      {"lines.png", 30, 5, false, OutputFormat::Jpeg, 21, 9},
      {"turned.jpg", 30, 15, true, OutputFormat::Bmp, 16, 24},   // the box turned: 15 x 30
      {"turned.jpg", 30, 15, false, OutputFormat::Bmp, 16, 24},
      {"turned.png", 10, 10, false, OutputFormat::Png, 16, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " filling " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.turn ? " turned" : "") + " as " + OutputExtension(c.format));
    Choose(c.width, c.height, c.turn, c.format);
    const std::string path = In(Src, c.file);
    TargetSize size;
    {
      const SourcePicture probe = LoadSourcePicture(path, State);
      ASSERT_NE(probe.Picture, nullptr);
      ASSERT_EQ(probe.Picture->Width(), c.uprightWidth);
      ASSERT_EQ(probe.Picture->Height(), c.uprightHeight);
      ASSERT_TRUE(ComputeTargetSize(c.uprightWidth, c.uprightHeight, State, size));
    }
    const bool turned = c.turn && c.uprightHeight > c.uprightWidth;
    EXPECT_EQ(size.Width, turned ? c.height : c.width);
    EXPECT_EQ(size.Height, turned ? c.width : c.height);
    ASSERT_TRUE(size.CoverWidth > size.Width || size.CoverHeight > size.Height) << "a case that cuts";
    const Bytes expected = Expected(path, size);
    ASSERT_FALSE(expected.empty());

    for (int threads : {1, 0}) {
      SourcePicture loaded = LoadSourcePicture(path, State);
      BitmapPtr made = ResizeForOutput(loaded, size, State, SafePoint{}, threads);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->Width(), size.Width);
      EXPECT_EQ(made->Height(), size.Height);
      EXPECT_EQ(made->HasAlpha(), c.file[0] == 'd' || c.file[0] == 'l' ? WritesAlpha(State) : false);
      EXPECT_EQ(Difference(AllBytes(*made), expected), "") << "ResizeForOutput on " << threads << " threads";
    }
    for (ResamplePath resamplePath : EveryPath()) {
      SourcePicture loaded = LoadSourcePicture(path, State);
      ResampleOptions options;
      options.Path = resamplePath;
      options.FlattenOnto = loaded.Picture->HasAlpha() && !WritesAlpha(State);
      SetCover(size, options);
      const bool first = loaded.Colours && (options.FlattenOnto || int64_t(size.CoverWidth) * size.CoverHeight >=
                                                                       int64_t(c.uprightWidth) * c.uprightHeight);
      if (first) loaded.Colours->ConvertPicture(*loaded.Picture);
      BitmapPtr window = Bitmap::Create(size.Width, size.Height);
      ASSERT_TRUE(Resample(*loaded.Picture, *window, Lanczos3Kernel, 3.0f, SafePoint{}, options));
      if (loaded.Colours && !first) loaded.Colours->ConvertPicture(*window);
      EXPECT_EQ(Difference(AllBytes(*window), expected), "") << PathName(resamplePath);
    }
  }
}

// The whole conversion with Fill: the status text gives the output's size, and the files
// hold the cover's window (PNG with its transparency, BMP without).
TEST_F(FillBytes, ThroughTheWholeConversion) {
  for (OutputFormat format : {OutputFormat::Png, OutputFormat::Bmp}) {
    SCOPED_TRACE(OutputExtension(format));
    Choose(30, 12, true, format);
    View = pipelinetest::RecorderView();
    Run({In(Src, "disc.png"), In(Src, "p3.png"), In(Src, "turned.jpg")});
    EXPECT_EQ(View.Messages, std::vector<std::string>{});
    const struct {
      const char* source;
      const char* output;
      int32_t width, height;
      const char* status;
    } outputs[] = {
        {"disc.png", "disc", 40, 30, "status := Resizing (40x30) -> (30x12)."},
        {"p3.png", "p3", 96, 64, "status := Resizing (96x64) -> (30x12)."},
        {"turned.jpg", "turned", 16, 24, "status := Resizing (16x24) -> (12x30)."},
    };
    for (const auto& o : outputs) {
      SCOPED_TRACE(o.source);
      EXPECT_NE(std::find(View.Log.begin(), View.Log.end(), o.status), View.Log.end());
      TargetSize size;
      ASSERT_TRUE(ComputeTargetSize(o.width, o.height, State, size));
      const Bytes expected = Expected(In(Src, o.source), size);
      const Bytes file = pipelinetest::ReadBytes(In(Out, std::string(o.output) + OutputExtension(format)));
      BitmapPtr written = DecodePicture(file.data(), file.size(), nullptr, true, true);
      ASSERT_NE(written, nullptr);
      EXPECT_EQ(written->Width(), size.Width);
      EXPECT_EQ(written->Height(), size.Height);
      EXPECT_EQ(Difference(AllBytes(*written), expected), "");
    }
  }
}

}  // namespace
