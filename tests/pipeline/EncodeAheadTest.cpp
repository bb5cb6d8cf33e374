// WebP outputs made ahead by the read-ahead's helpers: the same files, texts, questions and
// messages in the same order as when the worker makes each; the budget decides what is
// made ahead; an interrupt stops an encoding ahead, and a cancel does not wait for one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "codecs/WebpEncoder.h"
#include "convert/OutputPicture.h"
#include "convert/ReadAhead.h"
#include "platform/BitmapServices.h"
#include "tests/Corpus.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using namespace pipelinetest;
using Clock = std::chrono::steady_clock;

// A BMP of noise in every byte, which takes the encoder longest.
void WriteNoiseBmp(const std::string& path, int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  uint32_t noise = 777;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < 3 * width; ++x) {
      noise = noise * 1103515245u + 12345u;
      b->Row(y)[x] = uint8_t(noise >> 24);
    }
  ASSERT_TRUE(b->SaveBmp(path)) << path;
}

// Offers the file and waits until a helper has begun it, so Take waits for its work
// instead of loading it itself.
void OfferAndWait(ReadAhead& ahead, int index, const std::string& path) {
  const int before = ahead.Started();
  ahead.Offer(index, path);
  while (ahead.Started() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class EncodeAheadRun : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    State.Format = OutputFormat::Webp;
  }

  // Every way a file of a WebP run ends: written (opaque, a PNG, one with transparency,
  // larger ones), unreadable, a side of 0, an output there that is not to be overwritten,
  // too large for WebP.
  std::vector<std::string> MakeBatch() {
    std::vector<std::string> entries;
    auto add = [&](const std::string& name) {
      entries.push_back(In(Src, name));
      return entries.back();
    };
    WriteBmpPicture(add("p0.bmp"), 40, 30);
    CopyPng(add("p1.png"));
    fs::copy_file(std::string(PICTRIM_CORPUS) + "/pngsuite/basn6a08.png", add("p2.png"));  // RGBA
    WriteBytes(add("p3.png"), "not a picture");
    WriteBmpPicture(add("p4.bmp"), 1, 1);
    WriteBmpPicture(add("p5.bmp"), 50, 20);
    WriteBmpPicture(add("p6.bmp"), 32800, 2);  // 16400 wide at half size
    for (int i = 7; i < 11; ++i) WriteNoiseBmp(add("p" + std::to_string(i) + ".bmp"), 300 + 10 * i, 200);
    return entries;
  }

  struct Seen {
    std::vector<std::string> Log, Messages;
    std::vector<FileOutcome> Outcomes;
    std::map<std::string, std::vector<uint8_t>> Files;
  };

  // A run with `helpers` over the batch, the output of p5 there beforehand and not to be
  // overwritten.
  Seen RunBatch(const std::vector<std::string>& entries, int helpers) {
    fs::remove_all(Out);
    fs::create_directories(Out);
    WriteBytes(In(Out, "p5.webp"), OldContent);
    View = RecorderView();
    View.Answers = {MessageAnswer::No};
    Run(entries, helpers);
    Seen seen{View.Log, View.Messages, View.Outcomes, {}};
    for (const std::string& name : NamesIn(Out)) seen.Files[name] = ReadBytes(In(Out, name));
    return seen;
  }
};

TEST_F(EncodeAheadRun, SameFilesShownTheSameWayAsWhenTheWorkerEncodes) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> entries = MakeBatch();
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(lossless ? "lossless" : "lossy");
    State.WebpLossless = lossless;
    const Seen alone = RunBatch(entries, 0);
    const std::vector<std::string> messages = {
        "[error ok] Can not load image. File may not exist or have unsuported format. ",
        "[question yes/no] File is already exist. Do you want to overwrite",
        "[information ok] Image is too large for WebP (at most 16383 pixels a side)."};
    EXPECT_EQ(alone.Messages, messages);
    std::set<std::string> names;
    for (const auto& file : alone.Files) names.insert(file.first);
    EXPECT_EQ(names, (std::set<std::string>{"p0.webp", "p1.webp", "p2.webp", "p5.webp", "p7.webp", "p8.webp",
                                            "p9.webp", "p10.webp"}));
    for (int helpers : {1, 3}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers");
      const Seen ahead = RunBatch(entries, helpers);
      EXPECT_EQ(ahead.Log, alone.Log);
      EXPECT_EQ(ahead.Messages, alone.Messages);
      EXPECT_EQ(ahead.Outcomes, alone.Outcomes);
      EXPECT_TRUE(ahead.Files == alone.Files) << "the same files with the same bytes";
    }
  }
}

// A helper gives the output's bytes when the budget has room for the encoding's peak after
// the conversion, else the output picture, which the worker then encodes.
TEST_F(EncodeAheadRun, TheBudgetDecidesWhatIsMadeAhead) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> entries = MakeBatch();
  const Seen alone = RunBatch(entries, 0);
  const std::string path = entries[8];
  const uint64_t workBytes = ReadDeclaredConversion(path, State).WorkBytes;
  {
    ReadAhead ahead(State, View, 1);
    OfferAndWait(ahead, 8, path);
    ConvertedFile made = ahead.Take(8, path, FileWork{});
    ASSERT_TRUE(made.Encoded.Made);
    EXPECT_EQ(made.Encoded.Outcome, FileOutcome::Written);
    EXPECT_EQ(made.Output, nullptr);
    EXPECT_EQ(made.Encoded.File, alone.Files.at("p8.webp"));
    EXPECT_EQ(made.SourceWidth, 380);
    EXPECT_EQ(made.SourceHeight, 200);
  }
  {
    ReadAhead ahead(State, View, 1, workBytes);
    OfferAndWait(ahead, 8, path);
    ConvertedFile converted = ahead.Take(8, path, FileWork{});
    EXPECT_FALSE(converted.Encoded.Made) << "no room for the encoding";
    ASSERT_NE(converted.Output, nullptr);
    EXPECT_GT(EncodeAheadBytes(converted, State), workBytes);
  }
  // Outputs of other formats are not made ahead.
  for (OutputFormat format : {OutputFormat::Bmp, OutputFormat::Jpeg, OutputFormat::Png}) {
    State.Format = format;
    ReadAhead ahead(State, View, 1);
    OfferAndWait(ahead, 8, path);
    ConvertedFile converted = ahead.Take(8, path, FileWork{});
    EXPECT_FALSE(converted.Encoded.Made);
    EXPECT_NE(converted.Output, nullptr);
  }
}

// Counts a helper's safe points, and sets the run's interrupt at the one numbered `At`.
class InterruptingView : public RecorderView {
 public:
  InterruptingView(ProcessState& state, int at) : State(state), At(at) {}
  void HelperSafePoint() override {
    if (++Calls == At) State.Interrupted = true;
  }
  std::atomic<int> Calls{0};

 private:
  ProcessState& State;
  const int At;
};

// The interrupt comes at the second safe point after those of the file's conversion, in
// its encoding: the encoding ahead stops, and nothing is made of it.
TEST_F(EncodeAheadRun, AnInterruptStopsAnEncodingAhead) {
  SKIP_WITHOUT_CORPUS();
  const std::string path = In(Src, "noise.bmp");
  WriteNoiseBmp(path, 1200, 900);
  int conversionCalls = 0;
  {
    // A budget of the conversion alone: nothing is encoded ahead.
    InterruptingView counting(State, 0);
    ReadAhead ahead(State, counting, 1, ReadDeclaredConversion(path, State).WorkBytes);
    OfferAndWait(ahead, 0, path);
    ASSERT_FALSE(ahead.Take(0, path, FileWork{}).Encoded.Made);
    conversionCalls = counting.Calls;
  }
  InterruptingView view(State, conversionCalls + 2);
  ReadAhead ahead(State, view, 1);
  OfferAndWait(ahead, 0, path);
  ConvertedFile made = ahead.Take(0, path, FileWork{});
  ASSERT_TRUE(made.Encoded.Made);
  EXPECT_GE(view.Calls, conversionCalls + 2);
  EXPECT_EQ(made.Encoded.Outcome, FileOutcome::SaveFailed);
  EXPECT_TRUE(made.Encoded.File.empty());
}

// A file whose output takes long to make ahead, most of it in the encoding (noise, lossy,
// at its own size), and the time it takes.
class SlowFileAhead : public EncodeAheadRun {
 protected:
  void SetUp() override {
    EncodeAheadRun::SetUp();
    State.Zoom = 1;
    Path = In(Src, "noise.bmp");
    WriteNoiseBmp(Path, 2400, 1800);
  }

  // From the offer to the output made ahead, on one helper.
  Clock::duration TimeAlone(ProgressView& view) {
    ReadAhead ahead(State, view, 1);
    const Clock::time_point start = Clock::now();
    OfferAndWait(ahead, 0, Path);
    EXPECT_TRUE(ahead.Take(0, Path, FileWork{}).Encoded.Made);
    return Clock::now() - start;
  }

  std::string Path;
};

// A pause that comes at the second safe point after those of the file's conversion holds
// the helper inside the encoding, and resuming finishes the file.
class PausingInTheEncoding : public PausingView {
 public:
  explicit PausingInTheEncoding(int at) : At(at) {}
  void HelperSafePoint() override {
    if (HeldAt + 1 == At) Pause(true);
    PausingView::HelperSafePoint();
  }

 private:
  const int At;
};

TEST_F(SlowFileAhead, APauseHoldsAnEncodingAhead) {
  SKIP_WITHOUT_CORPUS();
  int conversionCalls = 0;
  {
    // A budget of the conversion alone: nothing is encoded ahead.
    PausingView counting;
    ReadAhead ahead(State, counting, 1, ReadDeclaredConversion(Path, State).WorkBytes);
    OfferAndWait(ahead, 0, Path);
    ASSERT_FALSE(ahead.Take(0, Path, FileWork{}).Encoded.Made);
    conversionCalls = counting.HeldAt;
  }
  PausingInTheEncoding view(conversionCalls + 2);
  const Clock::duration whole = TimeAlone(View);
  ReadAhead ahead(State, view, 1);
  OfferAndWait(ahead, 0, Path);
  std::atomic<bool> taken{false};
  ConvertedFile made;
  std::thread taker([&] {
    made = ahead.Take(0, Path, FileWork{});
    taken = true;
  });
  const Clock::time_point start = Clock::now();
  while (view.HeldAt < conversionCalls + 2 && Clock::now() - start < 60 * whole)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(view.HeldAt, conversionCalls + 2) << "the helper reached no safe point while it encoded";
  std::this_thread::sleep_for(whole);
  EXPECT_FALSE(taken) << "the encoding went on in the pause";
  EXPECT_EQ(view.HeldAt, conversionCalls + 2);
  view.Pause(false);
  taker.join();
  EXPECT_TRUE(made.Encoded.Made);
  EXPECT_EQ(made.Encoded.Outcome, FileOutcome::Written);
}

// Cancel while a helper encodes the next file: the stop does not wait for that encoding to
// end, and no picture is left. The encoding of noise takes most of the file's time, so a
// third of the way through the file it runs; lossy encoding looks at the stop every row of
// blocks until it writes the file's bits.
TEST_F(SlowFileAhead, ACancelDoesNotWaitForAnEncodingAhead) {
  SKIP_WITHOUT_CORPUS();
  const long before = platform::LiveBitmapObjects();
  const Clock::duration whole = TimeAlone(View);
  ReadAhead ahead(State, View, 1);
  const Clock::time_point start = Clock::now();
  OfferAndWait(ahead, 0, Path);
  std::this_thread::sleep_for(whole / 3);
  ahead.Stop();
  const Clock::duration stopped = Clock::now() - start;
  EXPECT_LT(stopped, whole * 3 / 4) << "stopped after " << std::chrono::duration<double>(stopped).count()
                                    << " s; the whole file takes " << std::chrono::duration<double>(whole).count()
                                    << " s";
  EXPECT_EQ(platform::LiveBitmapObjects(), before);
}

}  // namespace
