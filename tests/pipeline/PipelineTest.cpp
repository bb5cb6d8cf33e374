// The conversion pipeline: its path and size helpers, and whole runs of ConvertFiles
// over real files against a view that records every call.
#include "convert/Pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "convert/NameEnding.h"
#include "image/Bitmap.h"
#include "platform/Files.h"
#include "tests/Links.h"
#include "tests/pipeline/RunFixture.h"
#include "tests/png/PngTestSupport.h"
#include "tests/Corpus.h"

namespace fs = std::filesystem;

namespace {

// These texts are compared whole with what the view records, so their exact spelling, down to the
// trailing space of LoadError, is part of what the tests check.
const char* const LoadError = "Can not load image. File may not exist or have unsuported format. ";
const char* const Overwrite = "File is already exist. Do you want to overwrite";
const char* const DeleteError = "Can not delete file.";
const char* const SaveError = "Can not save file.";
const char* const TooLarge = "Image is too large to resize.";
const char* const Complete = "Operation complite succesful. All files was converted.";
// The singular form, for runs of one file. With more files the text reads "3 of 3 files were not
// converted", so those tests spell it out themselves.
const char* const OneOfOneFailed = "Finished with errors: 1 of 1 file was not converted.";

// ---------------------------------------------------------------------------
// Pure helpers, with Windows paths in both builds.

TEST(PathHelpers, FileExtensionIsTheTextFromTheLastDot) {
  // The dot is looked for in the whole path, not only in the name. A name without a dot in a
  // folder with one therefore yields ".2010\scan", and the cut made for an output next to its
  // source agrees with that.
  const struct {
    const char* text;
    const char* extension;
  } cases[] = {
      {"C:\\Pics\\Img01.JPG", ".JPG"},
      {"C:\\Pics\\a.b.png", ".png"},
      {"C:\\Album.2010\\scan", ".2010\\scan"},
      {"C:\\x.png\\scan", ".png\\scan"},
      {"scan", ""},
      {"", ""},
      {"name.", "."},
      {".png", ".png"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtension(c.text), c.extension) << c.text;
}

TEST(PathHelpers, FileNameOfIsTheTextAfterTheLastBackslashOrColon) {
  // A path ending in a separator has an empty name, and a drive letter without a backslash, as in
  // "C:Img01.JPG", still counts as a folder part.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Pics\\Img01.JPG", "Img01.JPG"},
      {"C:\\Album.2010\\scan", "scan"},
      {"C:Img01.JPG", "Img01.JPG"},
      {"Img01.JPG", "Img01.JPG"},
      {"C:\\Pics\\", ""},
      {"\\\\server\\share\\a.gif", "a.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
#ifdef _WIN32
  // The forward slash ends a folder only in the host build; here it stays part of the name.
  EXPECT_EQ(FileNameOf("dir/a.png"), "dir/a.png");
#else
  EXPECT_EQ(FileNameOf("/tmp/dir/a.png"), "a.png");
#endif
}

// The program's own folder for the destination field, and the folder of a source.
TEST(PathHelpers, FolderOfKeepsTheTextUpToTheLastSeparatorOrColon) {
  // The separator or colon stays at the end of the folder, so a name can be appended directly. A
  // bare name has an empty folder.
  const struct {
    const char* Path;
    const char* Folder;
  } cases[] = {
      {"C:\\Tools\\resize.exe", "C:\\Tools\\"},
      {"C:\\resize.exe", "C:\\"},
      {"C:resize.exe", "C:"},
      {"\\\\server\\share\\bin\\p.exe", "\\\\server\\share\\bin\\"},
      {"resize.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOf(c.Path), c.Folder) << c.Path;
    // FolderOf and FileNameOf must cut at the same place: "C:resize.exe" splits into "C:" and
    // "resize.exe", with nothing lost or doubled between them.
    EXPECT_EQ(FolderOf(c.Path) + FileNameOf(c.Path), c.Path) << "the two parts make the path";
  }
}

TEST(PathHelpers, OutputPathNextToTheSourceOrInTheDestinationFolder) {
  // Next to the source, the path is cut at its last dot wherever that is, so "C:\Album.2010\scan"
  // becomes "C:\Album.bmp". In a destination folder only the name counts, and the same source
  // gives "scan.bmp".
  const struct {
    const char* path;
    const char* sameAsOriginal;
    const char* inDestination;
  } cases[] = {
      {"C:\\Pics\\Img01.JPG", "C:\\Pics\\Img01.bmp", "D:\\Out\\Img01.bmp"},
      {"C:\\Pics\\a.b.png", "C:\\Pics\\a.b.bmp", "D:\\Out\\a.b.bmp"},
      {"C:\\Album.2010\\scan", "C:\\Album.bmp", "D:\\Out\\scan.bmp"},
      {"C:\\x.png\\scan", "C:\\x.bmp", "D:\\Out\\scan.bmp"},
      {"C:\\Pics\\photo.bmp", "C:\\Pics\\photo.bmp", "D:\\Out\\photo.bmp"},
      {"C:\\Pics\\UPPER.GIF", "C:\\Pics\\UPPER.bmp", "D:\\Out\\UPPER.bmp"},
      {"C:scan", "C:scan.bmp", "D:\\Out\\scan.bmp"},
  };
  for (const auto& c : cases) {
    ProcessState same;
    same.SameAsOriginal = true;
    // A folder that must not show up in the result: with SameAsOriginal set, DestFolder has no
    // say.
    same.DestFolder = "D:\\Ignored\\";
    EXPECT_EQ(MakeOutputPath(c.path, same), c.sameAsOriginal) << c.path;
    // SameAsOriginal and Format keep their defaults here, so the expected paths also rest on those
    // being "off" and BMP.
    ProcessState dest;
    dest.DestFolder = "D:\\Out\\";
    EXPECT_EQ(MakeOutputPath(c.path, dest), c.inDestination) << c.path;
  }
}

// The ending goes between the name and the new extension, wherever the output is written
// and whatever format it has; the rest of the rule is the one without it.
TEST(PathHelpers, NameEndingGoesBeforeTheExtension) {
  // The ending lands where the old extension was cut. For "C:\Album.2010\scan" beside its source
  // that is the folder's dot, giving "C:\Album_s.bmp". An empty ending changes nothing, and the
  // UTF-8 row shows that bytes above 0x7F pass through unchanged in both the name and the ending.
  const struct {
    const char* Path;
    const char* Ending;
    OutputFormat Format;
    bool Same;
    const char* Output;
  } cases[] = {
      {"C:\\Pics\\photo.jpg", "_small", OutputFormat::Jpeg, true, "C:\\Pics\\photo_small.jpg"},
      {"C:\\Pics\\photo.jpg", "_small", OutputFormat::Jpeg, false, "D:\\Out\\photo_small.jpg"},
      {"C:\\Pics\\Img01.JPG", " (web)", OutputFormat::Png, true, "C:\\Pics\\Img01 (web).png"},
      {"C:\\Pics\\a.b.png", "-1", OutputFormat::Bmp, false, "D:\\Out\\a.b-1.bmp"},
      {"C:\\Pics\\scan", "_s", OutputFormat::Bmp, false, "D:\\Out\\scan_s.bmp"},
      {"C:\\Album.2010\\scan", "_s", OutputFormat::Bmp, true, "C:\\Album_s.bmp"},
      {"C:\\Pics\\photo.bmp", "", OutputFormat::Bmp, true, "C:\\Pics\\photo.bmp"},
      {"C:\\Pics\\\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.jpg", "_\xD0\xBC", OutputFormat::Jpeg, true,
       "C:\\Pics\\\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE_\xD0\xBC.jpg"},
  };
  for (const auto& c : cases) {
    ProcessState state;
    state.SameAsOriginal = c.Same;
    state.DestFolder = "D:\\Out\\";
    state.NameEnding = c.Ending;
    state.Format = c.Format;
    EXPECT_EQ(MakeOutputPath(c.Path, state), c.Output) << c.Path << " + " << c.Ending;
  }
}

// What a user may put after the names: anything a file name takes on every system, up to
// 64 characters however many bytes they take.
TEST(NameEnding, RefusesWhatNoFileNameTakes) {
  // Separates a limit in characters from one in bytes: these 128 bytes must pass, while one more
  // letter, the 65th character, must fail.
  const std::string cyrillic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD0\xB6";  // 64 times U+0436, 128 bytes
    return s;
  }();
  const struct {
    // A std::string and not a C string, because one row holds a zero byte in its middle, which a C
    // string would end at.
    std::string Text;
    bool Valid;
  } cases[] = {
      {"", true},
      {"_small", true},
      {" - copy (2)", true},
      {"-1600px", true},
      {".web", true},
      {"\xD0\xBC\xD0\xB0\xD0\xBB", true},            // Cyrillic
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", true},      // U+20AC, U+1F600
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {cyrillic64, true},
      {cyrillic64 + "a", false},
      {"a\\b", false},
      {"a/b", false},
      {"a:b", false},
      {"a*", false},
      {"a?", false},
      {"\"a\"", false},
      {"<a", false},
      {"a>", false},
      {"a|b", false},
      {"tab\there", false},
      {"line\n", false},
      {std::string("nul\0in", 6), false},
      {"del\x7F", false},
      {"c1\xC2\x85", false},                        // U+0085, a C1 control
      {"\xC3", false},                                // cut sequence
      {"\x80", false},                                // stray continuation byte
      {"\xC0\xAF", false},                           // overlong "/"
      {"\xED\xA0\x80", false},                      // a surrogate
      {"\xF4\x90\x80\x80", false},                 // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(NameEndingValid(c.Text), c.Valid) << c.Text;
}

// Two spellings of one path compare equal; paths of other files do not.
TEST(PathHelpers, ComparablePathsSpellAFileOneWay) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  // The reference form of a relative path. Everything below is measured against it, so only
  // agreement between spellings is checked here, not the form itself.
  const std::string here = platform::ComparablePath("d" + sep + "a.bmp");
  // Single dots, doubled separators and a step into a folder and back out must all vanish. The
  // last entry feeds the result in again: a path already in comparable form must come out
  // unchanged.
  for (const std::string& same : {"d" + sep + "." + sep + "a.bmp", "d" + sep + sep + "a.bmp",
                                  "d" + sep + ".." + sep + "d" + sep + "a.bmp", "." + sep + "d" + sep + "a.bmp",
                                  here})
    EXPECT_EQ(platform::ComparablePath(same), here) << same;
  // Another name, another folder, no folder, and a path that merely begins with the same text must
  // each stay distinct.
  for (const std::string& other : {"d" + sep + "b.bmp", "e" + sep + "a.bmp", std::string("a.bmp"), "d" + sep + "a.bmp" + sep + "a.bmp"})
    EXPECT_NE(platform::ComparablePath(other), here) << other;
#ifdef _WIN32
  // Names that differ only in letter case, or in the kind of slash, are one file on Windows and
  // must compare equal.
  EXPECT_EQ(platform::ComparablePath("D\\A.BMP"), here);
  EXPECT_EQ(platform::ComparablePath("d/a.bmp"), here);
#else
  EXPECT_NE(platform::ComparablePath("D/A.BMP"), here) << "the host's names keep their case";
  // A ".." takes away the folder before it; at the root there is none to take, so the next check
  // expects "/../x//" to stay inside the root and to lose its trailing slashes.
  EXPECT_EQ(platform::ComparablePath("/x/y/../z"), "/x/z");
  EXPECT_EQ(platform::ComparablePath("/../x//"), "/x");
#endif
}

// One row for ComputeTargetSize. zoomMode decides which fields count: zoom when it is true,
// otherwise the box and saveRatio. The fields of the mode not in use are left at zero or false.
struct SizeCase {
  bool zoomMode;
  double zoom;
  bool saveRatio;
  int32_t width, height;  // the box of "To size"
  int32_t sourceWidth, sourceHeight;
  int32_t newWidth, newHeight;
};

TEST(TargetSize, ZoomFitAndStretchTruncateTowardZero) {
  // Serves twice: as the value a side saturates to, and as the mark of the row for which
  // ComputeTargetSize must return false.
  const int32_t big = std::numeric_limits<int32_t>::max();
  // Sides are cut, not rounded: 3 x 7 in a box of 100 x 100 gives 100 * 3 / 7 = 42.857, so 42. A
  // side may therefore become 0, as 5 * 0.1 = 0.5 does, and that still counts as a computed size:
  // the function returns true.
  const SizeCase cases[] = {
      {true, 0.5, false, 0, 0, 1600, 1200, 800, 600},
      {true, 1.0, false, 0, 0, 227, 149, 227, 149},
      {true, 0.29, false, 0, 0, 100, 100, 28, 28},  // 28.999999999999996
      {true, 0.1, false, 0, 0, 5, 20, 0, 2},
      {true, 2.5, false, 0, 0, 3, 7, 7, 17},
      {true, 1e10, false, 0, 0, 1000, 1000, big, big},  // beyond 32 bits saturates
      {false, 0, true, 800, 800, 1600, 1200, 800, 600},
      {false, 0, true, 800, 800, 1200, 1600, 600, 800},
      {false, 0, true, 1024, 1024, 640, 480, 1024, 768},
      {false, 0, true, 100, 100, 3, 7, 42, 100},  // 42.857..., not 43
      {false, 0, true, 100, 100, 7, 3, 100, 42},
      // Box ratio equal to the picture's: the height becomes the box height.
      {false, 0, true, 21, 119, 3, 17, 21, 119},  // the other row would give 21 x 118
      {false, 0, true, 15, 55, 3, 11, 14, 55},    // 14.999... truncated
      {false, 0, true, 1, 49, 1, 49, 0, 49},
      {false, 0, true, 100, 100, 1, 1000, 0, 100},  // very narrow picture
      {false, 0, false, 300, 200, 1600, 1200, 300, 200},
      {false, 0, false, 300, 200, 1, 1, 300, 200},
  };
  for (const SizeCase& c : cases) {
    ProcessState state;
    state.ZoomMode = c.zoomMode;
    state.Zoom = c.zoom;
    state.SaveRatio = c.saveRatio;
    state.Width = c.width;
    state.Height = c.height;
    // No row expects -1, so a side that the function failed to set cannot pass by chance.
    int32_t w = -1, h = -1;
    // Only a side beyond 32 bits is reported, as saturated.
    EXPECT_EQ(ComputeTargetSize(c.sourceWidth, c.sourceHeight, state, w, h), c.newWidth != big);
    EXPECT_EQ(w, c.newWidth) << c.sourceWidth << "x" << c.sourceHeight << " zoom " << c.zoom
                             << " box " << c.width << "x" << c.height;
    EXPECT_EQ(h, c.newHeight) << c.sourceWidth << "x" << c.sourceHeight << " zoom " << c.zoom
                              << " box " << c.width << "x" << c.height;
  }
}

TEST(TargetSize, FieldsOfTheOtherModeAreIgnored) {
  // The state carries believable values for both modes. If the box were used here, 1600 x 1200
  // would come out 10 pixels wide and not 800.
  ProcessState state;
  state.ZoomMode = true;
  state.Zoom = 0.5;
  state.Width = 10;
  state.Height = 10;
  state.SaveRatio = true;
  int32_t w = 0, h = 0;
  ComputeTargetSize(1600, 1200, state, w, h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  state.ZoomMode = false;
  // A zoom of 7 would give 11200 x 8400, so the 10 x 10 below can come only from the box.
  state.Zoom = 7;
  state.SaveRatio = false;
  ComputeTargetSize(1600, 1200, state, w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 10);
}

// ---------------------------------------------------------------------------
// Runs over real files.

using PipelineRun = pipelinetest::RunFixture;
using namespace pipelinetest;

TEST_F(PipelineRun, StatusTextsOfASmallRun) {
  // The PNG picture is taken from the corpus, which need not be present; the BMP one is made on
  // the spot.
  SKIP_WITHOUT_CORPUS();
  const std::string one = In(Src, "one.bmp"), two = In(Src, "two.png");
  WriteBmpPicture(one, 8, 4);
  CopyPng(two);
  Run({one, two});

  // The whole log in order, so a call added, dropped or moved in the pipeline shows up here.
  // "count" numbers files from 1, "finished" from 0. The bar is read and then set one higher after
  // each file. Safe points are not logged, though AfterCall is told of them. The sizes come from
  // the fixture's own zoom, which halves each side.
  const std::vector<std::string> expected = {
      "count := 1 of 2 files",
      "file := " + one,
      "status := Loading image...",
      "status := Resizing (8x4) -> (4x2).",
      "read bar",
      "bar := 1",
      "finished 0 written",
      "count := 2 of 2 files",
      "file := " + two,
      "status := Loading image...",
      "status := Resizing (32x32) -> (16x16).",
      "read bar",
      "bar := 2",
      "finished 1 written",
      "status := " + std::string(Complete),
      "cancel caption := Close",
      "file := ",
      "hide bar",
      "disable pause box",
      "disable auto close box",
  };
  EXPECT_EQ(View.Log, expected);
  EXPECT_EQ(BmpSize(In(Out, "one.bmp")), "4x2");
  EXPECT_EQ(BmpSize(In(Out, "two.bmp")), "16x16");
  // A full listing and not two existence checks, so that a temporary file left behind would be
  // noticed.
  EXPECT_EQ(NamesIn(Out), (std::set<std::string>{"one.bmp", "two.bmp"}));
}

// The resampler is handed a safe point that reaches the view, so a pause holds it
// between rows and not only between the pipeline's steps.
TEST_F(PipelineRun, ResamplerStopsAtTheViewsSafePoints) {
  const std::string tall = In(Src, "tall.bmp");
  // Narrow and tall on purpose: the horizontal pass goes over the 64 source rows, which makes at
  // least 64 / 4 = 16 stops, so the limit below is 21. A run that stopped only between its steps
  // would give 5.
  WriteBmpPicture(tall, 8, 64);
  Run({tall});
  ASSERT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
  // The pipeline's own steps give 5; the resampler adds at least one stop for every
  // four rows of its horizontal pass.
  EXPECT_GE(View.SafePoints, 5 + 64 / 4);
}

TEST_F(PipelineRun, ToSizeRunsFitAndStretch) {
  const std::string wide = In(Src, "wide.bmp"), tall = In(Src, "tall.bmp");
  WriteBmpPicture(wide, 16, 8);
  WriteBmpPicture(tall, 3, 7);
  State.ZoomMode = false;
  State.Width = 10;
  State.Height = 10;
  // Fit keeps the ratio within 10 x 10: 16 x 8 becomes 10 x 5, and 3 x 7 becomes 10 * 3 / 7 =
  // 4.28, cut to 4, by 10.
  State.SaveRatio = true;
  Run({wide, tall});
  EXPECT_EQ(BmpSize(In(Out, "wide.bmp")), "10x5");
  EXPECT_EQ(BmpSize(In(Out, "tall.bmp")), "4x10");
  State.SaveRatio = false;
  // wide.bmp already exists in the output folder from the first run; silence mode lets the second
  // run replace it without a question.
  State.SilenceMode = true;
  Run({wide});
  EXPECT_EQ(BmpSize(In(Out, "wide.bmp")), "10x10");
}

// The decoder and the size rule go by a file's first bytes, whatever its name says.
TEST_F(PipelineRun, DecoderAndSizeRuleFollowTheContentNotTheName) {
  SKIP_WITHOUT_CORPUS();
  // A folder with a picture's extension, for a source whose own name has no dot: neither the
  // choice of decoder nor the output name may be misled by it.
  const std::string pngFolder = Folder("x.png");
  const std::string corpus = std::string(PICTRIM_CORPUS) + "/";
  const struct {
    std::string Path;
    // An empty Source marks the rows written by WriteBmpPicture, so those pictures are BMP
    // whatever their paths end in.
    std::string Source;  // a corpus file; empty: a BMP made here
    std::string Output;
  } cases[] = {
      {In(Src, "png.jpg"), "pngsuite/basn2c08.png", "png.bmp"},
      {In(Src, "jpeg.png"), "jpeg/pillow/hopper.jpg", "jpeg.bmp"},
      {In(Src, "gif.bmp"), "gif/pillow/hopper.gif", "gif.bmp"},
      {In(Src, "bmp.pngx"), "", "bmp.bmp"},
      {In(Src, "none"), "pngsuite/basn0g08.png", "none.bmp"},
      {In(pngFolder, "scan"), "", "scan.bmp"},
  };
  std::vector<std::string> entries;
  for (const auto& c : cases) {
    if (c.Source.empty())
      WriteBmpPicture(c.Path, 8, 4);
    else
      fs::copy_file(corpus + c.Source, c.Path);
    entries.push_back(c.Path);
  }
  // A PNG named as a JPEG that declares 100 000 x 100 000 is refused on that size.
  pngtest::Bytes huge = pngtest::SimplePng(pngtest::Header(100000, 100000, 8, 2), pngtest::Zlib(pngtest::Bytes(64, 0)));
  // Its compressed data holds only 64 bytes, far short of the declared picture. The "too large"
  // outcome expected below thus comes from the header's size and not from a failed decode.
  WriteBytes(In(Src, "huge.jpg"), std::string(huge.begin(), huge.end()));
  entries.push_back(In(Src, "huge.jpg"));
  Run(entries);
  // An ASSERT, because the loop below indexes Outcomes by case. The one extra outcome belongs to
  // huge.jpg, which is last in the list.
  ASSERT_EQ(View.Outcomes.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(OutcomeName(View.Outcomes[i]), std::string("written")) << cases[i].Path;
    EXPECT_TRUE(platform::FileExists(In(Out, cases[i].Output))) << cases[i].Output;
  }
  EXPECT_EQ(OutcomeName(View.Outcomes.back()), std::string("too large"));
  EXPECT_EQ(View.Messages, std::vector<std::string>{std::string("[information ok] ") + TooLarge});
}

TEST_F(PipelineRun, SameAsOriginalWritesNextToTheSourceAndCutsAtAFolderDot) {
  // The last dot of the path to "scan" is the one in the folder's name, so the output is cut there
  // and lands beside the folder, as Album.bmp in Work.
  const std::string albumFolder = Folder("Album.2010");
  const std::string scan = In(albumFolder, "scan");
  const std::string jpgNamed = In(Src, "Img01.JPG");
  WriteBmpPicture(scan, 8, 4);
  WriteBmpPicture(jpgNamed, 8, 4);
  State.SameAsOriginal = true;
  // This folder does not exist. It must be neither used nor created, which the listing of Work at
  // the end confirms.
  State.DestFolder = In(Work, "missing") + platform::PreferredSeparator();
  Run({scan, jpgNamed});
  EXPECT_EQ(BmpSize(In(Work, "Album.bmp")), "4x2");
  EXPECT_EQ(BmpSize(In(Src, "Img01.bmp")), "4x2");
  EXPECT_EQ(NamesIn(Work), (std::set<std::string>{"Album.2010", "Album.bmp", "out", "src"}));
}

TEST_F(PipelineRun, CancelBeforeTheFirstFileSkipsEveryIndex) {
  // Set before the run starts; Run leaves the flag as it finds it, which is also why tests that
  // run again after a cancel must clear it themselves.
  State.Terminated = true;
  // The file does not exist, so any attempt to load it would leave load errors in the log.
  std::vector<std::string> entries(64, In(Src, "never-read.bmp"));
  Run(entries);
  std::vector<std::string> expected = {"enable cancel", "read count"};
  // The closing text quotes the view's count label. No file was started, so the label still holds
  // what it had before the run, and that is where "15 of 64" comes from.
  for (const std::string& line : Finish("Terminated succesful. 15 of 64 was converted"))
    expected.push_back(line);
  EXPECT_EQ(View.Log, expected);
  // Files that were never started do not move the bar.
  EXPECT_EQ(View.Bar, 0);
}

// Cancel ends the current file unwritten (an existing output stays as it was) and stops
// the run before the next.
TEST_F(PipelineRun, CancelDuringAFileEndsItUnwrittenAndStopsBeforeTheNext) {
  const std::vector<std::string> entries = {In(Src, "p1.bmp"), In(Src, "p2.bmp"), In(Src, "p3.bmp")};
  for (const std::string& e : entries) WriteBmpPicture(e, 8, 4);
  const struct {
    int cancelDuring;  // 1-based file during which Cancel is pressed
    std::set<std::string> written;
  } cases[] = {
      {3, {"p1.bmp", "p2.bmp"}},
      {1, {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(Out);
    fs::create_directories(Out);
    // A fresh view drops the log, the outcomes and the hook of the previous case, so the new hook
    // has to be installed after this line. The old one refers to locals of an iteration that has
    // ended and must not be called again.
    View = RecorderView();
    // The previous case left the flag set; without this line the next run would end before its
    // first file.
    State.Terminated = false;
    const std::string trigger = "count := " + std::to_string(c.cancelDuring) + " of 3 files";
    bool armed = false;
    // Two steps are needed because the loading status reads the same for each file: the count line
    // arms the hook, and the loading status that follows then sets the flag, in the middle of the
    // chosen file.
    View.AfterCall = [&](const std::string& line) {
      if (line == trigger) armed = true;
      if (armed && line == "status := Loading image...") State.Terminated = true;
    };
    Run(entries);
    // The closing text repeats the count label, which is that of the file in progress when Cancel
    // came.
    const std::string count = std::to_string(c.cancelDuring) + " of 3 files";
    EXPECT_EQ(NamesIn(Out), c.written) << "cancel during " << c.cancelDuring;
    // The interrupted file moves the bar as well: a cancel during file 3 ends at 3, with two files
    // written.
    EXPECT_EQ(View.Bar, c.cancelDuring);
    std::vector<std::string> tail = {"enable cancel", "read count"};
    for (const std::string& line : Finish("Terminated succesful. " + count + " was converted"))
      tail.push_back(line);
    // Guards the step back from the end of the log below, which would leave the vector if the log
    // were shorter than the tail.
    ASSERT_GE(View.Log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(View.Log.end() - tail.size(), View.Log.end()), tail);
    // The entry just before the tail is the outcome of the interrupted file, numbered from 0. The
    // size is cast to a signed type before it is negated, since negating an unsigned one would
    // wrap.
    EXPECT_EQ(View.Log.end()[-static_cast<long>(tail.size()) - 1],
              "finished " + std::to_string(c.cancelDuring - 1) + " interrupted");
  }
}

// A Cancel pressed while the worker is held between two files: the next one is not started.
TEST_F(PipelineRun, CancelWhileHeldBetweenFiles) {
  const std::vector<std::string> entries = {In(Src, "p1.bmp"), In(Src, "p2.bmp")};
  for (const std::string& e : entries) WriteBmpPicture(e, 8, 4);
  bool firstDone = false;
  // Safe points also occur while a file is being converted, so the hook waits until the first file
  // has been reported as finished; the next safe point is then one between files.
  View.AfterCall = [&](const std::string& line) {
    if (line == "finished 0 written") firstDone = true;
    if (firstDone && line == "safe point") State.Terminated = true;
  };
  Run(entries);
  EXPECT_EQ(NamesIn(Out), std::set<std::string>{"p1.bmp"});
  // It is not enough that the second output is missing: the count must not have moved on to the
  // second file either.
  for (const std::string& line : View.Log) EXPECT_NE(line, "count := 2 of 2 files");
}

// One row of the overwrite rule: the state of the output beforehand, the answers the view will
// give, the messages it must have been shown, and the result. When replaced is false, the old
// bytes must still be there.
struct OverwriteCase {
  const char* name;
  bool exists;
  bool readOnly;
  bool silence;
  std::vector<MessageAnswer> answers;
  std::vector<std::string> messages;
  FileOutcome outcome;
  bool replaced;
};

TEST_F(PipelineRun, OverwriteTable) {
  const std::string question = std::string("[question yes/no] ") + Overwrite;
  const std::string cannotDelete = std::string("[information ok] ") + DeleteError;
  // Silence mode drops the question and the error text alike, but not the outcome: a read-only
  // output still ends as DeleteFailed. Without silence the question comes first, so an answer of
  // No never gets as far as the read-only file.
  const OverwriteCase cases[] = {
      {"not exists", false, false, false, {}, {}, FileOutcome::Written, true},
      {"not exists, silence", false, false, true, {}, {}, FileOutcome::Written, true},
      {"exists, silence", true, false, true, {}, {}, FileOutcome::Written, true},
      {"exists, Yes", true, false, false, {MessageAnswer::Yes}, {question}, FileOutcome::Written, true},
      {"exists, No", true, false, false, {MessageAnswer::No}, {question}, FileOutcome::Skipped, false},
      {"read-only, Yes", true, true, false, {MessageAnswer::Yes}, {question, cannotDelete},
       FileOutcome::DeleteFailed, false},
      {"read-only, No", true, true, false, {MessageAnswer::No}, {question}, FileOutcome::Skipped, false},
      {"read-only, silence", true, true, true, {}, {}, FileOutcome::DeleteFailed, false},
  };
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  const std::string output = In(Out, "pic.bmp");
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have left the output read-only, and Windows does not delete such a file,
    // so the attribute is cleared before the folder is emptied. When there is no output yet, the
    // result does not matter.
    platform::SetReadOnly(output, false);
    fs::remove_all(Out);
    fs::create_directories(Out);
    if (c.exists) WriteBytes(output, OldContent);
    if (c.readOnly) {
      ASSERT_TRUE(platform::SetReadOnly(output, true));
    }
    RunOne(source, c.answers, c.silence);
    ExpectOneFile(c.outcome, c.messages);
    if (c.replaced) {
      EXPECT_EQ(BmpSize(output), "4x2");
    } else {
      EXPECT_EQ(ReadBytes(output), std::vector<uint8_t>(OldContent.begin(), OldContent.end()));
    }
    EXPECT_EQ(NamesIn(Out), std::set<std::string>{"pic.bmp"}) << "no temporary file stays";
    EXPECT_EQ(View.Bar, 1);
    // The closing part of a log is six lines long and begins with the final status, so [-6] is
    // that status. Skipped files count as not converted here, just like failed ones.
    EXPECT_EQ(View.Log.end()[-6],
              "status := " + std::string(c.outcome == FileOutcome::Written ? Complete : OneOfOneFailed));
  }
}

TEST_F(PipelineRun, TwoSourcesOfTheSameNameMeetTheOverwriteRule) {
  SKIP_WITHOUT_CORPUS();
  // Both sources map to a.bmp in the output folder. The second meets the file the first has just
  // written, as if it were an older output.
  const std::string first = In(Src, "a.bmp"), second = In(Src, "a.png");
  WriteBmpPicture(first, 8, 4);
  CopyPng(second);
  View.Answers = {MessageAnswer::No};
  Run({first, second});
  EXPECT_EQ(View.Messages, std::vector<std::string>{std::string("[question yes/no] ") + Overwrite});
  // 4x2 is the size of the first picture; the second would have left 16x16.
  EXPECT_EQ(BmpSize(In(Out, "a.bmp")), "4x2");
}

// Every temporary name of an output taken by a folder: the new file cannot be written.
void BlockTemporaryNames(const std::string& output) {
  // A folder in the place of a name keeps a file from being created there, and with all
  // TemporaryNames attempts blocked the writer has no name left to fall back on.
  for (int attempt = 0; attempt < TemporaryNames; ++attempt)
    fs::create_directories(TemporaryPathFor(output, attempt));
}

TEST_F(PipelineRun, FailedWriteKeepsTheOldFile) {
  const std::string output = In(Out, "pic.bmp");
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  BlockTemporaryNames(output);
  // Counted before the output itself is written, hence the "+ 1" in the check below.
  const size_t names = NamesIn(Out).size();
  const struct {
    bool silence;
    std::vector<MessageAnswer> answers;
    std::vector<std::string> messages;
  } cases[] = {
      {false, {MessageAnswer::Yes},
       {std::string("[question yes/no] ") + Overwrite, std::string("[information ok] ") + SaveError}},
      {true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silence ? "silence" : "asked");
    // Written anew for each case, so that each starts from known bytes to compare with afterwards.
    WriteBytes(output, OldContent);
    RunOne(source, c.answers, c.silence);
    ExpectOneFile(FileOutcome::SaveFailed, c.messages);
    EXPECT_EQ(ReadBytes(output), std::vector<uint8_t>(OldContent.begin(), OldContent.end()));
    EXPECT_EQ(NamesIn(Out).size(), names + 1) << "the output and what was there, no more";
    // Clearing up after a failed write may remove only what the run itself created; these folders
    // were there before it.
    for (int attempt = 0; attempt < TemporaryNames; ++attempt)
      EXPECT_TRUE(platform::DirectoryExists(TemporaryPathFor(output, attempt))) << "what was there stays";
    EXPECT_EQ(View.Bar, 1);
  }
}

TEST_F(PipelineRun, WriteIntoAPathThroughAFileIsReported) {
  // A file in the place of the destination folder. No output can exist beneath it, so no overwrite
  // question is asked, and the failure shows only when saving.
  const std::string blocker = In(Work, "blocker");
  WriteBytes(blocker, "a file, not a folder");
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  State.DestFolder = blocker + platform::PreferredSeparator();
  Run({source});
  EXPECT_EQ(View.Messages, std::vector<std::string>{std::string("[information ok] ") + SaveError});
  ASSERT_EQ(View.Outcomes.size(), 1u);
  EXPECT_EQ(View.Outcomes[0], FileOutcome::SaveFailed);
  EXPECT_EQ(View.Log.end()[-6], "status := " + std::string(OneOfOneFailed));
}

// With "Same as original" a .bmp source is its own output: whatever goes wrong, it stays.
TEST_F(PipelineRun, SameAsOriginalBmpSourceSurvivesEveryFailure) {
  const std::string question = std::string("[question yes/no] ") + Overwrite;
  // The order of the checks can be read from the rows: a zero side (8 * 0.1 and 4 * 0.1 both cut
  // to 0) and a size that is too large (800000 x 400000) end the file before any question is
  // asked, although the output exists.
  const struct {
    const char* name;
    double zoom;
    bool readOnly;
    bool silence;
    bool blockedWrite;
    std::vector<MessageAnswer> answers;
    std::vector<std::string> messages;
    FileOutcome outcome;
  } cases[] = {
      {"No", 0.5, false, false, false, {MessageAnswer::No}, {question}, FileOutcome::Skipped},
      {"read-only, Yes", 0.5, true, false, false, {MessageAnswer::Yes},
       {question, std::string("[information ok] ") + DeleteError}, FileOutcome::DeleteFailed},
      {"read-only, silence", 0.5, true, true, false, {}, {}, FileOutcome::DeleteFailed},
      {"write fails", 0.5, false, false, true, {MessageAnswer::Yes},
       {question, std::string("[information ok] ") + SaveError}, FileOutcome::SaveFailed},
      {"write fails, silence", 0.5, false, true, true, {}, {}, FileOutcome::SaveFailed},
      {"zero side", 0.1, false, false, false, {}, {}, FileOutcome::NothingToWrite},
      {"too large", 1e5, false, false, false, {}, {std::string("[information ok] ") + TooLarge},
       FileOutcome::TooLarge},
  };
  State.SameAsOriginal = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A read-only source from the previous case has to be made writable first, or the folder could
    // not be emptied on Windows.
    ClearReadOnly();
    fs::remove_all(Src);
    fs::create_directories(Src);
    const std::string source = In(Src, "photo.bmp");
    WriteBmpPicture(source, 8, 4);
    // The blocking folders are made in Src, since that is where an output written over its source
    // needs its temporary file.
    if (c.blockedWrite) BlockTemporaryNames(source);
    const std::vector<uint8_t> original = ReadBytes(source);
    if (c.readOnly) {
      ASSERT_TRUE(platform::SetReadOnly(source, true));
    }
    State.Zoom = c.zoom;
    RunOne(source, c.answers, c.silence);
    ExpectOneFile(c.outcome, c.messages);
    EXPECT_EQ(ReadBytes(source), original);
    // The source alone, or the source plus the folders that block the temporary names; anything
    // more would be a leftover of the run.
    EXPECT_EQ(NamesIn(Src).size(), c.blockedWrite ? 1u + TemporaryNames : 1u);
  }
  // And when it may be replaced, it is.
  ClearReadOnly();
  // The same setup with nothing in the way: the last case blocked no names, so a Yes is enough to
  // replace the source.
  const std::string source = In(Src, "photo.bmp");
  WriteBmpPicture(source, 8, 4);
  State.Zoom = 0.5;
  RunOne(source, {MessageAnswer::Yes}, false);
  EXPECT_EQ(BmpSize(source), "4x2");
}

TEST_F(PipelineRun, ZeroSideTargetWritesNothingAndKeepsTheOldFile) {
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  const std::string output = In(Out, "pic.bmp");
  WriteBytes(output, OldContent);
  // 8 * 0.1 = 0.8 and 4 * 0.1 = 0.4, both cut to 0. Such a file is neither an error nor a reason
  // to ask: no message appears, and the old output is left alone.
  State.Zoom = 0.1;
  Run({source});
  EXPECT_TRUE(View.Messages.empty());
  // Entry 3 follows the count, the file name and the loading status, so the size is announced even
  // when there is nothing to write.
  EXPECT_EQ(View.Log[3], "status := Resizing (8x4) -> (0x0).");
  ASSERT_EQ(View.Outcomes.size(), 1u);
  EXPECT_EQ(View.Outcomes[0], FileOutcome::NothingToWrite);
  EXPECT_EQ(ReadBytes(output), std::vector<uint8_t>(OldContent.begin(), OldContent.end()));
  EXPECT_EQ(NamesIn(Out), std::set<std::string>{"pic.bmp"});
  EXPECT_EQ(View.Bar, 1);
}

TEST_F(PipelineRun, TooLargeTargetIsRefusedAndTheRunGoesOn) {
  const std::string big = In(Src, "big.bmp"), next = In(Src, "next.bmp");
  WriteBmpPicture(big, 8, 4);
  WriteBmpPicture(next, 8, 4);
  for (bool silence : {false, true}) {
    SCOPED_TRACE(silence ? "silence" : "asked");
    fs::remove_all(Out);
    fs::create_directories(Out);
    // The two runs below share this view, so their outcomes and messages add up: two outcomes are
    // expected, the refusal first.
    View = RecorderView();
    State.SilenceMode = silence;
    State.ZoomMode = false;
    State.SaveRatio = false;
    State.Width = 20000;  // 20000 * 3 * 20000 bytes: more than the process may hold
    State.Height = 20000;
    Run({big});
    // A size that fits, to show that a refused picture leaves nothing behind that would hinder the
    // next one.
    State.Width = 4;
    State.Height = 2;
    Run({next});
    const std::vector<std::string> expected =
        silence ? std::vector<std::string>{}
                : std::vector<std::string>{std::string("[information ok] ") + TooLarge};
    // Silence mode hides the message only; the outcome checked below is TooLarge either way.
    EXPECT_EQ(View.Messages, expected);
    ASSERT_EQ(View.Outcomes.size(), 2u);
    EXPECT_EQ(View.Outcomes[0], FileOutcome::TooLarge);
    EXPECT_EQ(View.Outcomes[1], FileOutcome::Written);
    EXPECT_EQ(NamesIn(Out), std::set<std::string>{"next.bmp"});
    // Refused on the size its header declares, before decoding: the sizes still show.
    EXPECT_NE(std::find(View.Log.begin(), View.Log.end(), "status := Resizing (8x4) -> (20000x20000)."),
              View.Log.end());
  }
}

// A small target can still need a work picture the process cannot hold: target width x
// source height (400 x 2^20 x 3 bytes here).
TEST_F(PipelineRun, TooLargeWorkPictureIsRefused) {
  const std::string tall = In(Src, "tall.bmp");
  WriteBmpPicture(tall, 1, 1 << 20);
  State.ZoomMode = false;
  State.SaveRatio = false;
  // The target of 400 x 1 takes just 1200 bytes, so the refusal cannot come from the size of the
  // result.
  State.Width = 400;
  State.Height = 1;
  Run({tall});
  EXPECT_EQ(View.Messages, std::vector<std::string>{std::string("[information ok] ") + TooLarge});
  ASSERT_EQ(View.Outcomes.size(), 1u);
  EXPECT_EQ(View.Outcomes[0], FileOutcome::TooLarge);
  EXPECT_TRUE(NamesIn(Out).empty());
  // About 126 million bytes where the refused one needed about 1258 million. Only the width
  // changes, which pins the refusal on the work picture and not on the height of the source.
  State.Width = 40;  // 40 x 2^20 x 3 bytes fit
  Run({tall});
  EXPECT_EQ(BmpSize(In(Out, "tall.bmp")), "40x1");
}

TEST_F(PipelineRun, LoadFailureShowsTheErrorUnlessSilentAndAdvancesTheBar) {
  // Three ways to fail: a JPEG signature with nonsense after it, a file that does not exist, and,
  // below, one of zero bytes. All three must end in the same text and outcome.
  const std::string damaged = In(Src, "damaged.jpg"), missing = In(Src, "missing.gif");
  const std::string empty = In(Src, "empty.png");
  WriteBytes(damaged, "\xFF\xD8\xFF\xE0 not really a JPEG");
  WriteBytes(empty, "");
  for (bool silence : {false, true}) {
    SCOPED_TRACE(silence ? "silence" : "asked");
    View = RecorderView();
    State.SilenceMode = silence;
    Run({damaged, missing, empty});
    const std::string error = std::string("[error ok] ") + LoadError;
    const std::vector<std::string> expected =
        silence ? std::vector<std::string>{} : std::vector<std::string>{error, error, error};
    EXPECT_EQ(View.Messages, expected);
    EXPECT_EQ(View.Bar, 3);
    EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>(3, FileOutcome::LoadFailed));
    EXPECT_TRUE(NamesIn(Out).empty());
    EXPECT_EQ(View.Log.end()[-6], "status := Finished with errors: 3 of 3 files were not converted.");
    // The size line needs a picture whose size is known; after a failed load it must not appear at
    // all.
    for (const std::string& line : View.Log) EXPECT_EQ(line.find("Resizing"), std::string::npos) << line;
  }
}

TEST_F(PipelineRun, NoFilesGivesTheCompleteText) {
  // With an empty list the log is the closing part alone: no count, no file name and no movement
  // of the bar.
  Run({});
  EXPECT_EQ(View.Log, Finish(Complete));
}

TEST_F(PipelineRun, ExistingFolderOfTheOutputNameIsNoFileToAskAbout) {
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  // A folder with the output's name is not an existing file, so no question comes up; the failure
  // comes from saving. The folder must survive, and the temporary file must be gone.
  fs::create_directories(In(Out, "pic.bmp"));
  Run({source});
  EXPECT_EQ(View.Messages, std::vector<std::string>{std::string("[information ok] ") + SaveError});
  EXPECT_TRUE(platform::DirectoryExists(In(Out, "pic.bmp")));
  EXPECT_EQ(NamesIn(Out), std::set<std::string>{"pic.bmp"});
}

// ---------------------------------------------------------------------------
// Sources kept: in silence mode no output but a BMP replaces a source of the run.

const char* const ReplacesSource = "not written: it would replace a source picture";

// A source picture in the format's own kind: a JPEG (128 x 128), a PNG (32 x 32) or a BMP
// (8 x 4).
void WriteSource(const std::string& path, OutputFormat format) {
  // The path may hold a read-only file from before, which Windows would refuse to remove. If there
  // is none, both this call and the removal fail without consequence, as the error code form of
  // remove does not throw.
  platform::SetReadOnly(path, false);
  std::error_code ignored;
  fs::remove(path, ignored);
  if (format == OutputFormat::Jpeg)
    fs::copy_file(pictrim::test::CorpusFile("jpeg/pillow/hopper.jpg"), path, fs::copy_options::overwrite_existing);
  else if (format == OutputFormat::Png)
    CopyPng(path);
  else
    WriteBmpPicture(path, 8, 4);
  platform::SetReadOnly(path, false);  // the corpus is read-only; a copy is a user's file
}

// The texts of the status lines in order, without their prefix. rfind with position 0 looks only
// at the start of the line, and "status := " is 10 characters long.
std::vector<std::string> StatusLines(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log)
    if (line.rfind("status := ", 0) == 0) lines.push_back(line.substr(10));
  return lines;
}

// A source that is its own output ("Same as original"), by format, silence mode and the
// console runner's permission.
TEST_F(PipelineRun, SilenceReplacesNoSourceButABmpOne) {
  SKIP_WITHOUT_CORPUS();
  const std::string question = std::string("[question yes/no] ") + Overwrite;
  // Only silence with ReplaceSources off protects a source, and only for JPEG and PNG; a BMP is
  // replaced in silence either way. Outside silence the answer alone decides, and ReplaceSources
  // changes nothing.
  const struct {
    const char* Name;
    OutputFormat Format;
    bool Silence;
    bool ReplaceSources;
    std::vector<MessageAnswer> Answers;
    std::vector<std::string> Messages;
    FileOutcome Outcome;
  } cases[] = {
      {"JPEG, silence", OutputFormat::Jpeg, true, false, {}, {}, FileOutcome::ReplacesSource},
      {"PNG, silence", OutputFormat::Png, true, false, {}, {}, FileOutcome::ReplacesSource},
      {"JPEG, silence, may replace", OutputFormat::Jpeg, true, true, {}, {}, FileOutcome::Written},
      {"PNG, silence, may replace", OutputFormat::Png, true, true, {}, {}, FileOutcome::Written},
      {"JPEG, No", OutputFormat::Jpeg, false, false, {MessageAnswer::No}, {question}, FileOutcome::Skipped},
      {"JPEG, Yes", OutputFormat::Jpeg, false, false, {MessageAnswer::Yes}, {question}, FileOutcome::Written},
      {"PNG, may replace, Yes", OutputFormat::Png, false, true, {MessageAnswer::Yes}, {question},
       FileOutcome::Written},
      {"BMP, silence", OutputFormat::Bmp, true, false, {}, {}, FileOutcome::Written},
      {"BMP, silence, may replace", OutputFormat::Bmp, true, true, {}, {}, FileOutcome::Written},
      {"BMP, No", OutputFormat::Bmp, false, false, {MessageAnswer::No}, {question}, FileOutcome::Skipped},
      {"BMP, Yes", OutputFormat::Bmp, false, false, {MessageAnswer::Yes}, {question}, FileOutcome::Written},
  };
  State.SameAsOriginal = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Src);
    fs::create_directories(Src);
    // The source gets exactly the extension the output will have, so that with SameAsOriginal the
    // two paths are the same file.
    const std::string source = In(Src, std::string("photo") + OutputExtension(c.Format));
    WriteSource(source, c.Format);
    const std::vector<uint8_t> original = ReadBytes(source);
    State.Format = c.Format;
    State.ReplaceSources = c.ReplaceSources;
    RunOne(source, c.Answers, c.Silence);
    ExpectOneFile(c.Outcome, c.Messages);
    // A written picture is a resized one, so its bytes differ from the original; for the other
    // outcomes they must be identical.
    EXPECT_EQ(ReadBytes(source) == original, c.Outcome != FileOutcome::Written) << "replaced when written only";
    EXPECT_EQ(NamesIn(Src).size(), 1u);
    const std::vector<std::string> statuses = StatusLines(View.Log);
    // Makes the look at the last but one status below valid.
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses.back(), c.Outcome == FileOutcome::Written ? Complete : OneOfOneFailed);
    // The reason is the status just before the closing text. Both sides are truth values: the text
    // must appear for this outcome and must not appear for the others.
    EXPECT_EQ(statuses[statuses.size() - 2] == ReplacesSource, c.Outcome == FileOutcome::ReplacesSource)
        << statuses[statuses.size() - 2];
  }
}

// a.png -> a.jpg over the listed a.jpg: another file's source is kept as its own is.
TEST_F(PipelineRun, AnotherSourceOfTheRunIsKeptToo) {
  SKIP_WITHOUT_CORPUS();
  const std::string png = In(Src, "a.png"), jpeg = In(Src, "a.jpg");
  State.SameAsOriginal = true;
  State.Format = OutputFormat::Jpeg;
  // Both orders matter. With the PNG first, its output hits a.jpg before that entry has had its
  // turn, so the sources must be known from the whole list and not only from the files already
  // handled.
  for (const auto& order : {std::vector<std::string>{png, jpeg}, std::vector<std::string>{jpeg, png}}) {
    SCOPED_TRACE(FileNameOf(order[0]) + " first");
    WriteSource(png, OutputFormat::Png);
    WriteSource(jpeg, OutputFormat::Jpeg);
    const std::vector<uint8_t> pngBytes = ReadBytes(png), jpegBytes = ReadBytes(jpeg);
    View = RecorderView();
    State.SilenceMode = true;
    Run(order);
    // Two refusals for two reasons: a.png would replace the other source, and a.jpg would replace
    // itself.
    EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>(2, FileOutcome::ReplacesSource));
    EXPECT_TRUE(View.Messages.empty());
    EXPECT_EQ(ReadBytes(png), pngBytes);
    EXPECT_EQ(ReadBytes(jpeg), jpegBytes);
    EXPECT_EQ(NamesIn(Src), (std::set<std::string>{"a.jpg", "a.png"}));
    EXPECT_EQ(View.Log.end()[-6], "status := Finished with errors: 2 of 2 files were not converted.");
  }
}

// The output named another way than the source it is: a link in the destination, or the
// same name in another letter case or by its short name where the system takes those.
TEST_F(PipelineRun, SourcesAreKnownByWhatTheyAreNotByTheirName) {
  SKIP_WITHOUT_CORPUS();
  State.Format = OutputFormat::Jpeg;
  State.SilenceMode = true;
  enum Kind { HardLink, SymbolicLink, OtherFile, LetterCase, ShortName };
  const struct {
    const char* Name;
    Kind How;
  } cases[] = {
      {"a hard link", HardLink}, {"a symbolic link", SymbolicLink}, {"another file", OtherFile},
      {"letter case", LetterCase}, {"short name", ShortName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case may have left a link in these folders, so they are cleared with the helper
    // made for that.
    ASSERT_TRUE(pictrim::test::RemoveFolderWithLinks(Src));
    ASSERT_TRUE(pictrim::test::RemoveFolderWithLinks(Out));
    fs::create_directories(Src);
    fs::create_directories(Out);
    std::string source = In(Src, c.How == ShortName ? "a long photo name.jpg" : "Photo.jpg");
    WriteSource(source, OutputFormat::Jpeg);
    const std::vector<uint8_t> original = ReadBytes(source);
    const std::string output = In(Out, "Photo.jpg");
    // The link cases need an output in another folder. These two need it beside the source, where
    // the output's name is formed from the name as listed.
    State.SameAsOriginal = c.How == LetterCase || c.How == ShortName;
    // The expected result: true when the output turns out to be the source itself. It becomes
    // false for an unrelated old file, and for a change of letter case on the host.
    bool kept = true;
    if (c.How == HardLink) {
      std::error_code error;
      fs::create_hard_link(source, output, error);
      ASSERT_FALSE(error) << error.message();
    } else if (c.How == SymbolicLink) {
      ASSERT_TRUE(pictrim::test::MakeLink(source, output));
    } else if (c.How == OtherFile) {
      // The counterpart to the links: a file with the same name that is no source is replaced in
      // silence as usual.
      WriteBytes(output, OldContent);
      kept = false;
    } else if (c.How == LetterCase) {
      // Listed as Photo.JPG, written as Photo.jpg: one file on Windows, two on the host.
      source = In(Src, "Photo.JPG");
      // Renamed after its bytes were read. The output is given a lower-case extension, so the
      // listed name and the output name differ in case only.
      fs::rename(In(Src, "Photo.jpg"), source);
#ifndef _WIN32
      kept = false;
#endif
    } else {
#ifdef _WIN32
      char shortName[MAX_PATH];
      // The call returns 0 on failure and the size it needs when the buffer is too small. On a
      // volume without short names it hands back the long path, so that case is passed over too.
      const DWORD length = GetShortPathNameA(source.c_str(), shortName, MAX_PATH);
      if (length == 0 || length >= MAX_PATH || source == shortName) continue;  // no short names here
      source = shortName;
#else
      continue;  // the host's names have no second form
#endif
    }
    View = RecorderView();
    Run({source});
    ASSERT_EQ(View.Outcomes.size(), 1u);
    // Compared by name, so that a failure prints a readable outcome and not a number.
    EXPECT_EQ(OutcomeName(View.Outcomes[0]),
              std::string(OutcomeName(kept ? FileOutcome::ReplacesSource : FileOutcome::Written)));
    // Holds for each kind: through a hard link, writing into the output in place would have
    // changed the source as well.
    EXPECT_EQ(ReadBytes(source), original);
    if (c.How == OtherFile) {
      EXPECT_NE(ReadBytes(output), std::vector<uint8_t>(OldContent.begin(), OldContent.end()));
    }
    if (c.How == LetterCase && !kept) {
      // Where case tells files apart, the new picture stands beside the source and both names
      // exist.
      EXPECT_EQ(NamesIn(Src), (std::set<std::string>{"Photo.JPG", "Photo.jpg"}));
    }
  }
}

// The sources are identified once, from the entries: each is read once, in order, however
// early the first output over an existing file comes.
TEST_F(PipelineRun, SourcesAreIdentifiedFromOneReadOfTheList) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::string> entries;
  for (int i = 0; i < 5; ++i) {
    entries.push_back(In(Src, "p" + std::to_string(i) + ".png"));
    WriteSource(entries.back(), OutputFormat::Png);
  }
  // The very first file already meets an existing output, which is when the sources have to be
  // known, before the other entries have had their turn.
  WriteBytes(In(Out, "p0.png"), OldContent);  // an older output, no source
  State.Format = OutputFormat::Png;
  State.SilenceMode = true;
  // Reading the list must not depend on the number of helpers: the same single pass in order is
  // expected with none and with two.
  for (int helpers : {0, 2}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    // The second round starts with all five outputs in place from the first, so each file now
    // meets an existing one; the entries must still be read only once.
    EntriesRead.clear();
    View = RecorderView();
    Run(entries, helpers);
    EXPECT_EQ(EntriesRead, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>(5, FileOutcome::Written));
  }
}

// With an ending, "Same as original" writes beside the source instead of over it; an
// ending that makes one file's output another's source keeps that source.
TEST_F(PipelineRun, NameEndingWritesBesideTheSources) {
  SKIP_WITHOUT_CORPUS();
  const std::string photo = In(Src, "photo.jpg"), small = In(Src, "photo_small.jpg");
  WriteSource(photo, OutputFormat::Jpeg);
  WriteSource(small, OutputFormat::Jpeg);
  const std::vector<uint8_t> original = ReadBytes(photo);
  State.SameAsOriginal = true;
  State.SilenceMode = true;
  State.Format = OutputFormat::Jpeg;
  State.NameEnding = "_small";
  Run({photo, small});
  // photo.jpg would become photo_small.jpg, which is listed as a source, and is refused.
  // photo_small.jpg becomes photo_small_small.jpg, which is free.
  EXPECT_EQ(View.Outcomes, (std::vector<FileOutcome>{FileOutcome::ReplacesSource, FileOutcome::Written}));
  EXPECT_EQ(ReadBytes(photo), original);
  EXPECT_EQ(ReadBytes(small), original) << "photo_small.jpg is a source of the run";
  EXPECT_EQ(NamesIn(Src), (std::set<std::string>{"photo.jpg", "photo_small.jpg", "photo_small_small.jpg"}));
  View = RecorderView();
  // photo_small.jpg is no longer in the list, so it is now an ordinary old output and is replaced
  // in silence.
  Run({photo});
  EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
  EXPECT_EQ(ReadBytes(photo), original);
}

// "Shrink only" as the window sets it, with each of its sizes: a picture the size would
// not make smaller keeps its own.
TEST_F(PipelineRun, ShrinkOnlyKeepsTheSizeOfWhatWouldGrow) {
  const std::string source = In(Src, "pic.bmp");
  WriteBmpPicture(source, 8, 4);
  // Rows come with and without ShrinkOnly: a zoom of 2 gives 16x8 without it and leaves 8x4 with
  // it, and a fit into 100 x 100 gives 100x50 or 8x4. Sizes that do shrink the picture, such as
  // 6x2, are used as they are.
  const struct {
    bool Zoom;
    double Factor;
    int32_t Width, Height;
    bool Ratio;
    bool ShrinkOnly;
    const char* Size;
  } cases[] = {
      {true, 2.0, 0, 0, false, true, "8x4"},     {true, 2.0, 0, 0, false, false, "16x8"},
      {true, 0.5, 0, 0, false, true, "4x2"},     {false, 0, 100, 100, true, true, "8x4"},
      {false, 0, 100, 100, true, false, "100x50"}, {false, 0, 100, 100, false, true, "8x4"},
      {false, 0, 4, 4, true, true, "4x2"},       {false, 0, 6, 2, false, true, "6x2"},
  };
  // Each case writes the same pic.bmp in the output folder, so from the second one on there is a
  // file to replace, without a question.
  State.SilenceMode = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    State.ZoomMode = c.Zoom;
    State.Zoom = c.Factor;
    State.Width = c.Width;
    State.Height = c.Height;
    State.SaveRatio = c.Ratio;
    State.ShrinkOnly = c.ShrinkOnly;
    Run({source});
    EXPECT_EQ(BmpSize(In(Out, "pic.bmp")), c.Size);
  }
}

}  // namespace
