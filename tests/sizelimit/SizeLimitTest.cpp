// Outputs made to fit a file size limit, through the pipeline: over test pictures and
// photo-like ones, several limits, JPEG and WebP, every output is within its limit; its
// quality is the bisection's (the same bytes as a conversion at that quality, and one at
// the next quality up with the same size does not fit); it is smaller than the target only
// where the floor did not fit at the target, and then of the first size of the shrinking
// that fits; the read-ahead's helpers make the same files as the worker. A file whose
// metadata alone is over the limit is not written and says so.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "codecs/JpegEncoder.h"
#include "codecs/PictureHeader.h"
#include "convert/OutputPicture.h"
#include "convert/SizeLimit.h"
#include "platform/ReadStream.h"
#include "tests/Corpus.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using namespace pipelinetest;

// A photo's kinds of content: smooth colour areas with sharp edges between them, and grain
// (`grain` from 0, none, to 255) that makes it costly to code, as sharp detail does.
BitmapPtr PhotoPicture(int32_t width, int32_t height, uint32_t seed, int grain) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  uint32_t noise = seed * 2654435761u + 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = b->Row(y);
    for (int32_t x = 0; x < width; ++x, p += 3) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      const int n = static_cast<int>(noise >> 24) - 128;
      const int ring = ((x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2)) / (40 + seed % 7) % 256;
      const int area = (x * 3 / width + y * 2 / height) % 3;
      for (int c = 0; c < 3; ++c) {
        const int smooth = c == area ? ring : (c * 90 + x * 255 / width + y * 128 / height) % 256;
        p[c] = static_cast<uint8_t>(std::min(255, std::max(0, smooth + n * grain / 255)));
      }
    }
  }
  return b;
}

std::vector<uint8_t> JpegBytes(Bitmap& picture, const PictureMetadata& metadata) {
  std::vector<uint8_t> file;
  EXPECT_EQ(EncodeJpeg(picture, JpegOptions{95, true}, metadata, file), JpegEncode::Encoded);
  return file;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// An XMP packet of about `bytes` (its padding kept by the writers).
std::vector<uint8_t> XmpPacket(size_t bytes) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>\n";
  const std::string end = "<?xpacket end=\"w\"?>";
  const std::string padded = packet + std::string(bytes - packet.size() - end.size(), ' ') + end;
  return std::vector<uint8_t>(padded.begin(), padded.end());
}

// The size of a picture file, from its header.
std::string PictureSize(const std::string& path) {
  std::unique_ptr<ReadStream> stream = OpenFileWindow(path);
  PictureHeader header;
  if (!stream || !ReadPictureHeader(*stream, header)) return "no picture";
  return std::to_string(header.Width) + "x" + std::to_string(header.Height);
}

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The outputs the search can end with.
enum class Found { AtTop, Bisected, Smaller };

class SizeLimitRun : public RunFixture {
 protected:
  // The run's files: pictures of the test folders (a JPEG with its camera's metadata, a
  // palette BMP, a GIF, an RGB PNG, an RGBA one) and photo-like ones as BMP and as JPEG with
  // an XMP packet, landscape and portrait, smooth and grainy; all at zoom 1.
  std::vector<std::string> MakeSources() {
    std::vector<std::string> sources;
    const auto copy = [&](const std::string& corpus, const std::string& name) {
      sources.push_back(In(Src, name));
      fs::copy_file(pictrim::test::CorpusFile(corpus), sources.back());
    };
    copy("jpeg/pillow/hopper.jpg", "hopper.jpg");
    copy("bmpsuite/g/pal8.bmp", "pal8.bmp");
    copy("gif/pillow/hopper.gif", "gif.gif");
    copy("pngsuite/basn2c08.png", "rgb.png");
    copy("pngsuite/basn6a08.png", "rgba.png");
    const auto photo = [&](const std::string& name, int32_t w, int32_t h, uint32_t seed, int grain, bool jpeg) {
      sources.push_back(In(Src, name));
      BitmapPtr picture = PhotoPicture(w, h, seed, grain);
      if (!jpeg) {
        ASSERT_TRUE(picture->SaveBmp(sources.back()));
        return;
      }
      PictureMetadata metadata;
      metadata.Xmp = XmpPacket(1500);
      WriteFile(sources.back(), JpegBytes(*picture, metadata));
    };
    photo("smooth.bmp", 240, 180, 1, 20, false);
    photo("grainy.bmp", 160, 200, 2, 160, false);
    photo("photo.jpg", 200, 150, 3, 90, true);
    return sources;
  }

  // A run over `sources` written as `format` at quality `quality`, with the limit (0 for
  // none) and `size` (empty: zoom 1) or `WxH` exactly; what it wrote, by source name.
  std::map<std::string, std::vector<uint8_t>> Convert(const std::vector<std::string>& sources, OutputFormat format,
                                                      int quality, uint64_t limit, int helpers,
                                                      const std::string& size = "") {
    fs::remove_all(Out);
    fs::create_directories(Out);
    View = RecorderView();
    State.Format = format;
    State.JpegQuality = quality;
    State.MaxBytes = limit;
    State.SilenceMode = true;
    State.ZoomMode = size.empty();
    State.Zoom = 1;
    if (!size.empty()) {
      State.SaveRatio = State.Fill;  // exactly that size: stretched, or filled
      State.Width = std::stoi(size.substr(0, size.find('x')));
      State.Height = std::stoi(size.substr(size.find('x') + 1));
    }
    Run(sources, helpers);
    std::map<std::string, std::vector<uint8_t>> written;
    for (const std::string& source : sources) {
      const std::string name = fs::path(source).stem().string();
      const std::string output = In(Out, name + OutputExtension(format));
      if (fs::exists(output)) written[name] = ReadBytes(output);
    }
    return written;
  }

  std::vector<uint8_t> ConvertOne(const std::string& source, OutputFormat format, int quality,
                                  const std::string& size) {
    return Convert({source}, format, quality, 0, 0, size)[fs::path(source).stem().string()];
  }

  // The report line of each file, by source name.
  std::map<std::string, std::string> Reports(const std::vector<std::string>& sources) const {
    std::map<std::string, std::string> reports;
    std::string current;
    for (const std::string& line : View.Log) {
      if (line.rfind("file := ", 0) == 0) current = fs::path(line.substr(8)).stem().string();
      if (line.rfind("report ", 0) == 0) reports[current] = line.substr(7);
    }
    (void)sources;
    return reports;
  }
};

TEST_F(SizeLimitRun, EveryOutputIsTheBisectionsWithinItsLimit) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> sources = MakeSources();
  std::map<Found, int> seen;
  const struct {
    OutputFormat Format;
    int Quality;
    uint64_t Limit;
  } cases[] = {
      {OutputFormat::Jpeg, 90, 3000},  {OutputFormat::Jpeg, 90, 6000},  {OutputFormat::Jpeg, 90, 12000},
      {OutputFormat::Jpeg, 90, 40000}, {OutputFormat::Jpeg, 41, 5000},  {OutputFormat::Jpeg, 30, 8000},
      {OutputFormat::Webp, 90, 2500},  {OutputFormat::Webp, 90, 4000},  {OutputFormat::Webp, 90, 9000},
      {OutputFormat::Webp, 75, 25000}, {OutputFormat::Webp, 41, 3000},  {OutputFormat::Webp, 30, 6000},
  };
  for (const auto& c : cases) {
    const bool jpeg = c.Format == OutputFormat::Jpeg;
    SCOPED_TRACE(std::string(jpeg ? "JPEG" : "WebP") + " quality " + std::to_string(c.Quality) + ", at most " +
                 std::to_string(c.Limit) + " bytes");
    // The read-ahead's helpers search every file but the first; the worker alone, each.
    const auto written = Convert(sources, c.Format, c.Quality, c.Limit, 4);
    const auto reports = Reports(sources);
    EXPECT_EQ(Convert(sources, c.Format, c.Quality, c.Limit, 0), written) << "the worker makes the same files";
    const int floor = std::min(40, c.Quality);
    for (const std::string& source : sources) {
      const std::string name = fs::path(source).stem().string();
      SCOPED_TRACE(name);
      ASSERT_EQ(written.count(name), 1u) << "every one of these fits at some size";
      const std::vector<uint8_t>& file = written.at(name);
      EXPECT_LE(file.size(), c.Limit);
      const std::string report = reports.at(name);
      const int quality = std::stoi(report.substr(report.find(' ') + 1));
      WriteFile(In(Work, "written"), file);
      const std::string size = PictureSize(In(Work, "written"));
      const std::string target = PictureSize(source);
      EXPECT_EQ(report.find("made smaller") != std::string::npos, size != target) << report;
      if (size == target) {
        // The bisection's: the very file of its quality, and the next one up is too long.
        EXPECT_GE(quality, floor);
        EXPECT_EQ(ConvertOne(source, c.Format, quality, ""), file) << "quality " << quality;
        if (quality < c.Quality) {
          EXPECT_GT(ConvertOne(source, c.Format, quality + 1, "").size(), c.Limit);
        }
        ++seen[quality == c.Quality ? Found::AtTop : Found::Bisected];
        continue;
      }
      // Smaller only where the floor does not fit the target; then the first size of the
      // shrinking that fits, at the floor.
      ++seen[Found::Smaller];
      EXPECT_EQ(quality, floor);
      EXPECT_GT(ConvertOne(source, c.Format, floor, target).size(), c.Limit);
      int32_t width = std::stoi(target), height = std::stoi(target.substr(target.find('x') + 1));
      std::string last = target;
      for (int step = 0; step < SizeLimitShrinkSteps && SizeText(width, height) != size; ++step) {
        last = SizeText(width, height);
        ShrinkForLimit(width, height);
      }
      ASSERT_EQ(SizeText(width, height), size) << "a size of the shrinking";
      EXPECT_EQ(ConvertOne(source, c.Format, floor, size), file);
      if (last != target) {
        EXPECT_GT(ConvertOne(source, c.Format, floor, last).size(), c.Limit) << last;
      }
    }
  }
  EXPECT_GT(seen[Found::AtTop], 0);
  EXPECT_GT(seen[Found::Bisected], 0);
  EXPECT_GT(seen[Found::Smaller], 0);
}

// A Fill output made smaller: of a size of the shrinking of the box, filled as Fill fills
// that box (the same bytes as filling it at the floor), and only where the floor does not
// fit the box.
TEST_F(SizeLimitRun, AFilledOutputMadeSmallerFillsTheSmallerBox) {
  const std::string wide = In(Src, "wide.bmp"), tall = In(Src, "tall.bmp");
  ASSERT_TRUE(PhotoPicture(300, 160, 6, 140)->SaveBmp(wide));
  ASSERT_TRUE(PhotoPicture(150, 260, 7, 140)->SaveBmp(tall));
  for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp}) {
    SCOPED_TRACE(format == OutputFormat::Jpeg ? "JPEG" : "WebP");
    const uint64_t limit = format == OutputFormat::Jpeg ? 3000 : 2000;
    const auto fill = [&](uint64_t maxBytes, int quality, const std::string& box) {
      State.Fill = true;
      const auto written = Convert({wide, tall}, format, quality, maxBytes, 2, box);
      State.Fill = false;
      return written;
    };
    const auto limited = fill(limit, 90, "120x120");
    const auto full = fill(0, 40, "120x120");
    ASSERT_EQ(limited.size(), 2u);
    for (const auto& [name, file] : limited) {
      SCOPED_TRACE(name);
      EXPECT_LE(file.size(), limit);
      EXPECT_GT(full.at(name).size(), limit) << "the floor does not fit the box";
      WriteFile(In(Work, "written"), file);
      const std::string size = PictureSize(In(Work, "written"));
      int32_t width = 120, height = 120;
      for (int step = 0; step < SizeLimitShrinkSteps && SizeText(width, height) != size; ++step)
        ShrinkForLimit(width, height);
      ASSERT_EQ(SizeText(width, height), size) << "a size of the shrinking of the box";
      EXPECT_EQ(fill(0, 40, size).at(name), file) << "the smaller box filled";
      EXPECT_NE(ConvertOne(name == "wide" ? wide : tall, format, 40, size), file) << "filled, not stretched";
    }
  }
}

// The read-ahead's helpers search the files they convert ahead, counted at the search's
// peak: the worker takes the bytes made with their quality; where the budget has no room
// for that peak, the picture, which the worker then searches.
TEST_F(SizeLimitRun, HelpersSearchAheadWithinTheBudget) {
  const std::string source = In(Src, "photo.bmp");
  ASSERT_TRUE(PhotoPicture(240, 180, 5, 120)->SaveBmp(source));
  State.Format = OutputFormat::Jpeg;
  State.Zoom = 1;
  const uint64_t conversion = ReadDeclaredConversion(source, State).WorkBytes;
  // Room for the search; room for the conversion alone, where a high limit counts the
  // candidates at the most a file of the picture can take.
  for (const uint64_t budget : {ReadAheadBudgetBytes, conversion}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    const bool room = budget == ReadAheadBudgetBytes;
    State.MaxBytes = room ? 6000 : 1000000;
    ReadAhead ahead(State, View, 1, budget);
    ahead.Offer(1, source);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ahead.Started() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ahead.Started(), 1);
    ConvertedFile converted = ahead.Take(1, source, FileWork{});
    ASSERT_EQ(converted.Refusal, FileOutcome::Written);
    EXPECT_EQ(converted.Encoded.Made, room);
    EXPECT_EQ(converted.Output != nullptr, !room);
    if (room) {
      EXPECT_EQ(converted.Encoded.Outcome, FileOutcome::Written);
      EXPECT_LE(converted.Encoded.File.size(), 6000u);
      EXPECT_GE(converted.Encoded.Quality, 40);
      EXPECT_LE(converted.Encoded.Quality, 90);
    }
  }
}

// With many helpers and a budget for a few searches, a file is counted at its search's
// peak from its start: no more files are converted at once than can be searched, and every
// one is searched ahead (none left to the worker for want of room after its conversion).
TEST_F(SizeLimitRun, FilesAreSearchedSideBySideWithinTheBudget) {
  State.Format = OutputFormat::Webp;
  State.MaxBytes = 8000;
  State.Zoom = 1;
  std::vector<std::string> sources;
  for (uint32_t i = 0; i < 8; ++i) {
    sources.push_back(In(Src, "p" + std::to_string(i) + ".bmp"));
    ASSERT_TRUE(PhotoPicture(400, 300, 10 + i, 100)->SaveBmp(sources.back()));
  }
  const uint64_t search = DeclaredEncodeAheadBytes(ReadDeclaredConversion(sources[0], State), State);
  ASSERT_GT(search, ReadDeclaredConversion(sources[0], State).WorkBytes);
  ReadAhead ahead(State, View, 8, 3 * search);
  for (int i = 0; i < 8; ++i) ahead.Offer(i, sources[static_cast<size_t>(i)]);
  // A searched file holds only its bytes while it waits: every file starts in time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ahead.Started() < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(ahead.Started(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const ConvertedFile converted = ahead.Take(i, sources[static_cast<size_t>(i)], FileWork{});
    EXPECT_TRUE(converted.Encoded.Made) << "searched ahead";
    EXPECT_EQ(converted.Encoded.Outcome, FileOutcome::Written);
    EXPECT_LE(converted.Encoded.File.size(), 8000u);
  }
}

// Each side 0.9 times the last, truncated, never below 1 pixel: the ratio as the truncation
// leaves it.
TEST(SizeLimit, TheShrinkingsSizes) {
  const struct {
    int32_t Width, Height, NextWidth, NextHeight;
  } cases[] = {
      {1600, 1200, 1440, 1080}, {1440, 1080, 1296, 972}, {100, 10, 90, 9},  {10, 3, 9, 2},
      {5, 1, 4, 1},             {1, 1, 1, 1},            {2, 9, 1, 8},      {16383, 7, 14744, 6},
  };
  for (const auto& c : cases) {
    int32_t width = c.Width, height = c.Height;
    ShrinkForLimit(width, height);
    EXPECT_EQ(SizeText(width, height), SizeText(c.NextWidth, c.NextHeight)) << SizeText(c.Width, c.Height);
  }
}

// The smallest limit is one a 1 x 1 picture of any colour meets at any floor, as JPEG of
// either sampling and as WebP, without metadata.
TEST_F(SizeLimitRun, APictureOfOnePixelMeetsTheSmallestLimit) {
  std::vector<std::string> sources;
  for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u, 0x01FE4Du, 0xC80AF0u}) {
    sources.push_back(In(Src, "c" + std::to_string(sources.size()) + ".bmp"));
    BitmapPtr b = Bitmap::Create(1, 1);
    b->SetEncoding(PixelEncoding::Rgb24);
    b->Row(0)[0] = uint8_t(colour), b->Row(0)[1] = uint8_t(colour >> 8), b->Row(0)[2] = uint8_t(colour >> 16);
    ASSERT_TRUE(b->SaveBmp(sources.back()));
  }
  for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp}) {
    for (bool fullChroma : {false, true}) {
      for (int quality : {1, 20, 40}) {
        State.JpegFullChroma = fullChroma;
        const auto written = Convert(sources, format, quality, SmallestSizeLimit, 0);
        EXPECT_EQ(written.size(), sources.size());
        for (const auto& file : written) EXPECT_LE(file.second.size(), SmallestSizeLimit) << file.first;
      }
    }
  }
}

// A file whose metadata alone is longer than the limit: no quality and no size can make it
// fit, so it is not written (an older output of its name stays), its status says so, and
// the run's end counts it; without the metadata it fits.
TEST_F(SizeLimitRun, MetadataAloneOverTheLimit) {
  const std::string source = In(Src, "tagged.jpg");
  PictureMetadata metadata;
  metadata.Xmp = XmpPacket(30000);
  BitmapPtr picture = PhotoPicture(64, 48, 4, 40);
  WriteFile(source, JpegBytes(*picture, metadata));
  for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Webp}) {
    SCOPED_TRACE(format == OutputFormat::Jpeg ? "JPEG" : "WebP");
    const std::string output = In(Out, std::string("tagged") + OutputExtension(format));
    State.StripMetadata = false;
    State.Format = format;
    State.JpegQuality = 90;
    State.MaxBytes = 20000;
    State.SilenceMode = false;
    fs::remove_all(Out);
    fs::create_directories(Out);
    WriteBytes(output, OldContent);
    View = RecorderView();
    View.Answers = {MessageAnswer::Yes};
    Run({source}, 0);
    EXPECT_EQ(ReadBytes(output), std::vector<uint8_t>(OldContent.begin(), OldContent.end()));
    ExpectOneFile(FileOutcome::OverSizeLimit, {});
    const std::vector<std::string> tail(View.Log.end() - 10, View.Log.end());
    EXPECT_EQ(tail[0], "status := can not be made as small as 20000 bytes");
    EXPECT_EQ(tail[3], "finished 0 can not be made as small as the size limit");
    EXPECT_EQ(tail[4], "status := Finished with errors: 1 of 1 file was not converted.");
    EXPECT_TRUE(std::none_of(View.Log.begin(), View.Log.end(),
                             [](const std::string& line) { return line.rfind("report", 0) == 0; }));

    State.StripMetadata = true;
    View = RecorderView();
    View.Answers = {MessageAnswer::Yes};
    Run({source}, 0);
    ExpectOneFile(FileOutcome::Written, {"[question yes/no] File is already exist. Do you want to overwrite"});
    EXPECT_LE(ReadBytes(output).size(), 20000u);
  }
}

}  // namespace
