// Odd and crafted files such as a user may be sent, through whole runs of the pipeline:
// each ends with its message, nothing crashes, and nothing is written that did not come
// from a picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/pipeline/RunFixture.h"
#include "tests/png/PngTestSupport.h"
#include "tests/Corpus.h"
#include "tests/Links.h"
#include "tests/loader/PictureFixtures.h"

namespace {

using namespace pipelinetest;
using pngtest::Bytes;

const std::string LoadError = "[error ok] Can not load image. File may not exist or have unsuported format. ";
const std::string TooLarge = "[information ok] Image is too large to resize.";

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes Corpus(const std::string& relative) { return ReadBytes(pictrim::test::CorpusFile(relative)); }
Bytes Cut(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF), Put16(b, at + 2, v >> 16);
}

// A BMP with a 40-byte header and no pixels: width, height, bits, compression.
Bytes BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  Bytes b(54, 0);
  b[0] = 'B', b[1] = 'M';
  Put32(b, 2, 54);
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(height));
  Put16(b, 26, 1);
  Put16(b, 28, bits);
  Put32(b, 30, compression);
  return b;
}

// A whole 24-bit BMP of 2 x 2 pixels, then the header's size changed.
Bytes BmpWithSides(int32_t width, int32_t height) {
  Bytes b = BmpHeader(2, 2, 24, 0);
  b.resize(54 + 16, 0x80);
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 18, uint32_t(width));
  Put32(b, 22, uint32_t(height));
  return b;
}

// A GIF of one 1 x 1 image; `table` gives the screen a two-colour table.
Bytes Gif(uint16_t screenWidth, uint16_t screenHeight, uint16_t imageWidth, bool table) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, uint8_t(table ? 0x80 : 0), 0, 0};
  Put16(b, 6, screenWidth);
  Put16(b, 8, screenHeight);
  const Bytes colours = {255, 0, 0, 0, 0, 255};
  if (table) b.insert(b.end(), colours.begin(), colours.end());
  const Bytes image = {',', 0, 0, 0, 0, uint8_t(imageWidth), uint8_t(imageWidth >> 8), 1, 0, 0,
                       2, 2, 0x44, 0x01, 0, ';'};
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// A JPEG that is nothing but a frame header of the given size.
Bytes JpegFrame(uint16_t width, uint16_t height) {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, uint8_t(height >> 8), uint8_t(height),
          uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0, 0xFF, 0xD9};
}

// A greyscale PNG whose rows all hold the same bytes, compressed hard.
Bytes GreyPng(uint32_t width, uint32_t height) {
  Bytes raw;
  raw.reserve(size_t(width + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < width; ++x) raw.push_back(uint8_t(0x40 + 0x20 * (x % 4)));
  }
  return pngtest::SimplePng(pngtest::Header(width, height, 8, 0), pngtest::Zlib(raw, 9));
}

// A PNG whose header declares a size and that holds no image data worth the name.
Bytes PngDeclaring(uint32_t width, uint32_t height) {
  return pngtest::SimplePng(pngtest::Header(width, height, 8, 2), pngtest::Zlib(Bytes(64, 0)));
}

struct HostileCase {
  const char* Name;
  const char* File;
  Bytes Content;
  FileOutcome Outcome;
  std::string Message;  // empty: none
};

class HostileRun : public RunFixture {};

TEST_F(HostileRun, EveryFileEndsWithItsMessageAndNothingFromMemoryIsWritten) {
  SKIP_WITHOUT_CORPUS();
  const HostileCase cases[] = {
      {"a PNG of 3 x 20 000 000 grey pixels", "tall.png", GreyPng(3, 20000000), FileOutcome::Written, ""},
      {"a BMP header with bit fields and no masks", "nomasks.bmp", BmpHeader(256, 256, 32, 3),
       FileOutcome::LoadFailed, LoadError},
      {"a BMP of height 0", "flat.bmp", BmpWithSides(2, 0), FileOutcome::LoadFailed, LoadError},
      {"a BMP of width 0", "thin.bmp", BmpWithSides(0, 2), FileOutcome::LoadFailed, LoadError},
      {"a GIF without any colour table", "nopalette.gif", Corpus("gif/pillow/no_palette.gif"),
       FileOutcome::Written, ""},
      {"a GIF whose image has width 0", "zero.gif", Gif(1, 1, 0, true), FileOutcome::LoadFailed, LoadError},
      {"a GIF whose screen has width 0", "noscreen.gif", Gif(0, 1, 1, true), FileOutcome::LoadFailed,
       LoadError},
      {"a cut JPEG", "cut-jpeg.jpg", Cut(Corpus("jpeg/libjpeg-turbo/testorig.jpg"), 3000),
       FileOutcome::LoadFailed, LoadError},
      {"a cut PNG", "cut-png.png", Cut(Corpus("pngsuite/basn6a16.png"), 1500), FileOutcome::LoadFailed,
       LoadError},
      {"a cut GIF", "cut-gif.gif", Cut(Corpus("gif/pillow/hopper.gif"), 5000), FileOutcome::LoadFailed,
       LoadError},
      {"a cut BMP", "cut-bmp.bmp", Cut(Corpus("bmpsuite/g/rgb24.bmp"), 10000), FileOutcome::LoadFailed,
       LoadError},
      // Decoded in rows, which a target of 4 x 20 holds little of: the rows run out.
      {"a tiny PNG declaring 100 000 x 100 000", "huge.png", PngDeclaring(100000, 100000),
       FileOutcome::LoadFailed, LoadError},
      // No scan: libjpeg would keep the coefficients of the whole frame.
      {"a tiny JPEG frame of 65 535 x 65 535 without a scan", "huge.jpg", JpegFrame(65535, 65535),
       FileOutcome::TooLarge, TooLarge},
      {"a tiny GIF declaring 65 535 x 65 535", "huge.gif", Gif(65535, 65535, 1, true),
       FileOutcome::TooLarge, TooLarge},
      {"a tiny BMP declaring 40 000 x 40 000", "huge.bmp", BmpHeader(40000, 40000, 24, 0),
       FileOutcome::LoadFailed, LoadError},
      {"a PNG whose header chunk is typed iHDR, declaring 20 000 x 17 000", "lower.png",
       pngtest::PngFile().Signature().Chunk("iHDR", pngtest::Header(20000, 17000, 8, 2)).Chunk("IDAT", pngtest::Zlib(Bytes(60001 * 40, 0), 9)).Chunk("IEND", {}).Build(),
       FileOutcome::LoadFailed, LoadError},
      {"an empty file", "empty.jpg", {}, FileOutcome::LoadFailed, LoadError},
      {"a folder named like a picture", "folder.jpg", {}, FileOutcome::LoadFailed, LoadError},
  };
  std::vector<std::string> entries, messages;
  size_t written = 0;
  for (const HostileCase& c : cases) {
    const std::string path = In(Src, c.File);
    if (std::string(c.File) == "folder.jpg")
      fs::create_directories(path);
    else
      WriteBytes(path, Text(c.Content));
    entries.push_back(path);
    if (!c.Message.empty()) messages.push_back(c.Message);
    written += c.Outcome == FileOutcome::Written;
  }
  State.ZoomMode = false;
  State.SaveRatio = false;
  State.Width = 4;
  State.Height = 20;
  Run(entries);

  ASSERT_EQ(View.Outcomes.size(), std::size(cases));
  std::set<std::string> expectedOutputs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HostileCase& c = cases[i];
    EXPECT_EQ(OutcomeName(View.Outcomes[i]), std::string(OutcomeName(c.Outcome))) << c.Name;
    const std::string stem = std::string(c.File).substr(0, std::string(c.File).rfind('.'));
    if (c.Outcome == FileOutcome::Written) {
      expectedOutputs.insert(stem + ".bmp");
      EXPECT_EQ(BmpSize(In(Out, stem + ".bmp")), "4x20") << c.Name;
    }
  }
  EXPECT_EQ(View.Messages, messages);
  EXPECT_EQ(NamesIn(Out), expectedOutputs) << "only pictures, and no temporary file";
  EXPECT_EQ(View.Log.end()[-6], "status := Finished with errors: " + std::to_string(std::size(cases) - written) +
                                    " of " + std::to_string(std::size(cases)) + " files were not converted.");

  // Index 0 of the GIF without colours shows black, the grey rows of the PNG their
  // grey levels: pixels of the pictures, not of memory.
  const Bytes grey = ReadBytes(In(Out, "nopalette.bmp"));
  ASSERT_EQ(grey.size(), 54u + 12u * 20u);
  for (size_t at = 54; at < grey.size(); at += 12)
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(grey[at + k], 0) << "byte " << at + k;
  const Bytes tall = ReadBytes(In(Out, "tall.bmp"));
  ASSERT_EQ(tall.size(), 54u + 12u * 20u);
  for (size_t at = 54; at < tall.size(); at += 12)
    for (size_t k = 0; k < 12; k += 3) {
      EXPECT_EQ(tall[at + k], tall[at + k + 1]) << "grey pixels stay grey";
      EXPECT_GE(tall[at + k], 0x30);
      EXPECT_LE(tall[at + k], 0xB0);
    }
}

// A zoom so large that the target's sides leave 32 bits: too large, and no size is
// shown clamped.
TEST_F(HostileRun, OverflowingZoomIsTooLargeWithoutAClampedSize) {
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  State.Zoom = 1e300;
  Run({source});
  EXPECT_EQ(View.Messages, std::vector<std::string>{TooLarge});
  ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::TooLarge});
  for (const std::string& line : View.Log) EXPECT_EQ(line.find("Resizing"), std::string::npos) << line;
  EXPECT_TRUE(NamesIn(Out).empty());
}

// Four animations of 1000 frames of 1920 x 1080 in one batch, decoded ahead on helper
// threads: each gives its first frame, and nothing of the frames after it is decoded.
TEST_F(HostileRun, LongAnimationsInOneBatchGiveTheirFirstFrames) {
  const fixtures::Bytes colours = {200, 30, 30, 30, 200, 30};
  fixtures::GifImage frame;
  frame.Width = 1920, frame.Height = 1080;
  frame.PixelData = fixtures::GifPixelData(fixtures::Bytes(size_t(1920) * 1080, 1), 2);
  const std::vector<fixtures::GifImage> frames(1000, frame);
  const fixtures::Bytes animation = fixtures::GifFile(1920, 1080, colours, 0, frames);
  std::vector<std::string> entries;
  for (int i = 0; i < 4; ++i) {
    entries.push_back(In(Src, "animation" + std::to_string(i) + ".gif"));
    WriteBytes(entries.back(), Text(animation));
  }
  State.Zoom = 0.01;
  Run(entries, 3);
  EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>(4, FileOutcome::Written));
  EXPECT_TRUE(View.Messages.empty());
  const Bytes out = ReadBytes(In(Out, "animation3.bmp"));
  ASSERT_EQ(BmpSize(In(Out, "animation3.bmp")), "19x10");
  // The second colour, green (blue, green, red in the file).
  EXPECT_LT(out[54], 40);
  EXPECT_GT(out[55], 190);
  EXPECT_LT(out[56], 40);
}

// The longest name the system takes still converts: its temporary name is as long.
TEST_F(HostileRun, LongestOutputNameConverts) {
#ifdef _WIN32
  // Paths of the ANSI file functions hold fewer than 260 characters.
  const size_t stemLength = 259 - (Out.size() + 1) - 4;
#else
  // One name component holds 255 bytes.
  const size_t stemLength = 255 - 4;
#endif
  const std::string stem(stemLength, 'n');
  const std::string source = In(Src, stem.substr(0, 40) + ".bmp");
  WriteBmpPicture(source, 8, 4);
  const std::string named = In(Src, stem + ".bmp");
  fs::copy_file(source, named);
  Run({named});
  ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written}) << View.Messages.size();
  EXPECT_EQ(BmpSize(In(Out, stem + ".bmp")), "4x2");
  EXPECT_EQ(NamesIn(Out), std::set<std::string>{stem + ".bmp"});
}

// A link left at the temporary name, to a file outside the destination: that file stays
// as it was (Wine's DeleteFile would delete the file a link leads to), and the output is
// written whole, a file of its own; a dangling link is passed by too.
TEST_F(HostileRun, LinkAtTheTemporaryNameTouchesNoOtherFile) {
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  const std::string victim = In(Work, "victim.txt");
  const std::string output = In(Out, "pic.bmp");
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file outside");
    fs::remove(output);
    WriteBytes(victim, "must stay");
    WriteBytes(output, OldContent);
    std::error_code ignored;
    fs::remove(TemporaryPathFor(output), ignored);
    const std::string target = dangling ? In(Work, "gone.txt") : victim;
    if (dangling) WriteBytes(target, "goes");
    ASSERT_TRUE(pictrim::test::MakeLink(target, TemporaryPathFor(output)));
    if (dangling) fs::remove(target);
    RunOne(source, {}, true);
    ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(View.Log.end()[-6], "status := Operation complite succesful. All files was converted.");
    EXPECT_EQ(ReadBytes(victim), (std::vector<uint8_t>{'m', 'u', 's', 't', ' ', 's', 't', 'a', 'y'}));
    EXPECT_EQ(BmpSize(output), "4x2");
    for (const std::string& name : NamesIn(Out))
      EXPECT_TRUE(name == "pic.bmp" || name == "pic.bm~") << name << ": no other temporary stays";
    ASSERT_TRUE(pictrim::test::RemoveFolderWithLinks(Out));
    fs::create_directories(Out);
  }
}

// What a run that was killed leaves behind goes before the output is written again; a
// read-only one stays, and the output is written under the next temporary name.
TEST_F(HostileRun, StaleTemporaryFileIsRemovedOrPassedBy) {
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  const std::string output = In(Out, "pic.bmp");
  for (bool outputExists : {false, true}) {
    SCOPED_TRACE(outputExists ? "output exists" : "no output");
    if (outputExists) WriteBytes(output, OldContent);
    WriteBytes(TemporaryPathFor(output), "half of a picture of a run that was killed");
    RunOne(source, {}, true);
    ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
    EXPECT_EQ(BmpSize(output), "4x2");
    EXPECT_EQ(NamesIn(Out), std::set<std::string>{"pic.bmp"});
  }
  WriteBytes(TemporaryPathFor(output), "kept");
  ASSERT_TRUE(platform::SetReadOnly(TemporaryPathFor(output), true));
  WriteBytes(output, OldContent);
  RunOne(source, {}, true);
  ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
  EXPECT_EQ(BmpSize(output), "4x2");
  EXPECT_EQ(NamesIn(Out), (std::set<std::string>{"pic.bm~", "pic.bmp"}));
  EXPECT_EQ(ReadBytes(TemporaryPathFor(output)), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
}

TEST(TemporaryNames, AreAsLongAsTheOutputsName) {
  EXPECT_EQ(TemporaryPathFor("d/photo.bmp"), "d/photo.bm~");
  EXPECT_EQ(TemporaryPathFor("d/photo.bmp", 0), "d/photo.bm~");
  EXPECT_EQ(TemporaryPathFor("d/photo.bmp", 1), "d/photo.b~1");
  EXPECT_EQ(TemporaryPathFor("d/photo.bmp", 9), "d/photo.b~9");
}

#ifndef _WIN32

// A named pipe is no picture: refused at once, without waiting for a writer.
TEST_F(HostileRun, NamedPipeIsRefusedAtOnce) {
  const std::string pipe = In(Src, "pipe.jpg");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  Run({pipe});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::LoadFailed});
  EXPECT_EQ(View.Messages, std::vector<std::string>{LoadError});
}

#endif

}  // namespace
