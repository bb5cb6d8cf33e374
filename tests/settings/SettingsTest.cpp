// The settings file: what its text gives (a table of contents and the values taken),
// what is written, where the file is, and reading and writing it on disk.
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// The values a text gives, one "key=value" a value present, in the file's order of keys.
std::string Shown(const Settings& s) {
  std::ostringstream out;
  const auto text = [&out](const char* key, const std::optional<std::string>& v) {
    // A value present but empty still shows, as "ending=;", while an absent one leaves nothing.
    // The tests rely on this to tell an emptied ending from one never given.
    if (v) out << key << "=" << *v << ";";
  };
  const auto flag = [&out](const char* key, const std::optional<bool>& v) {
    if (v) out << key << "=" << *v << ";";
  };
  text("dest", s.Destination);
  flag("same", s.SameAsOriginal);
  flag("silence", s.SilenceMode);
  // Whatever is neither Zoom nor ToSize shows as longedge, so a further mode would need its own
  // word here.
  if (s.Mode) out << "mode=" << (*s.Mode == SizeMode::Zoom ? "zoom" : *s.Mode == SizeMode::ToSize ? "size" : "longedge") << ";";
  text("zoom", s.Zoom);
  text("width", s.Width);
  text("height", s.Height);
  flag("ratio", s.SaveRatio);
  flag("shrink", s.ShrinkOnly);
  text("ending", s.NameEnding);
  // Shown as the enumerator's number, so the expected texts depend on the order of OutputFormat: 1
  // is jpeg, 2 png, 3 webp.
  if (s.Format) out << "format=" << static_cast<int>(*s.Format) << ";";
  text("quality", s.Quality);
  text("maxsize", s.MaxSize);
  flag("dates", s.KeepDates);
  text("longedge", s.LongEdge);
  flag("fill", s.Fill);
  flag("turn", s.AnyOrientation);
  flag("subfolders", s.Subfolders);
  flag("metadata", s.KeepMetadata);
  // Presets and kept lines show in the order they are held, so their order is tested as well.
  for (const std::string& preset : s.Presets) out << "preset=" << preset << ";";
  for (const std::string& line : s.Kept) out << "kept=" << line << ";";
  return out.str();
}

const char* const Cyrillic = "C:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\\";  // C:\Фото\ in UTF-8

// The text is a std::string and not a C string, because the binary row holds zero bytes and gives
// its length of 16 itself.
struct ReadCase {
  const char* Name;
  std::string Text;
  std::string Expected;
};

TEST(SettingsText, WhatEachTextGives) {
  // Blanks are forgiven around keys and keywords but not in numbers: "KeepDates= 1" is taken,
  // "Width= 800" is not. Preset numbers sort as numbers, so 10 comes after 2, and two lines of one
  // number both stay, in file order. Preset0, Preset01 and Preset1x do not count as numbered and
  // are kept as unknown keys. A known key with a bad value is dropped, not kept.
  const ReadCase cases[] = {
      {"empty", "", ""},
      {"header only", "[Pictrim]\r\n", ""},
      {"every value",
       "[Pictrim]\r\nDestination=D:\\Out\\\r\nSameAsOriginal=1\r\nSilenceMode=1\r\nMode=size\r\nZoom=0.5\r\n"
       "Width=1600\r\nHeight=1200\r\nSaveRatio=1\r\nShrinkOnly=1\r\nNameEnding=_small\r\nFormat=jpeg\r\n"
       "Quality=85\r\nMaxSize=250\r\nKeepDates=1\r\n",
       "dest=D:\\Out\\;same=1;silence=1;mode=size;zoom=0.5;width=1600;height=1200;ratio=1;shrink=1;"
       "ending=_small;format=1;quality=85;maxsize=250;dates=1;"},
      {"LF line ends, byte order mark, any letter case of keys and names, blanks around keys and keywords",
       "\xEF\xBB\xBF[pictrim]\nmode=ZOOM\n  format = PNG\nKeepDates= 1 \nwidth=640",
       "mode=zoom;width=640;format=2;dates=1;"},
      {"a UTF-8 Cyrillic destination", std::string("[Pictrim]\r\nDestination=") + Cyrillic + "\r\n",
       std::string("dest=") + Cyrillic + ";"},
      {"damaged lines are passed over, the good ones kept",
       "[Pictrim]\r\nWidth\r\n=5\r\n\x01\x02\xFF\xFE\r\nUnknown=3\r\nHeight=480\r\n;Quality=50\r\n\r\nKeepDates=1",
       "height=480;dates=1;kept=Unknown=3;kept=;Quality=50;"},
      {"out of range numbers are not used",
       "[Pictrim]\r\nWidth=0\r\nHeight=-5\r\nQuality=101\r\nZoom=0\r\nMode=both\r\n",
       ""},
      {"more numbers out of range",
       "[Pictrim]\r\nQuality=0\r\nZoom=1e400\r\nZoom=-2\r\nZoom=abc\r\nWidth= 800\r\nHeight=4294967296\r\n", ""},
      {"what Start takes is taken as typed", "[Pictrim]\r\nZoom=1,5\r\nWidth=800px\r\nQuality=+7\r\n",
       "zoom=1,5;width=800px;quality=+7;"},
      {"switches are 0 or 1", "[Pictrim]\r\nSameAsOriginal=yes\r\nSilenceMode=2\r\nSaveRatio=\r\nKeepDates=0\r\n",
       "dates=0;"},
      {"a bad value does not undo a good one", "[Pictrim]\r\nWidth=1024\r\nWidth=zero\r\nFormat=png\r\nFormat=gif\r\n",
       "width=1024;format=2;"},
      {"the last good value of a key counts", "[Pictrim]\r\nWidth=1024\r\nWidth=2048\r\n", "width=2048;"},
      {"WebP is a format", "[Pictrim]\r\nFormat=webp\r\nFormat=WebP\r\n", "format=3;"},
      {"texts that are not UTF-8 or hold control characters",
       "[Pictrim]\r\nDestination=C:\\\xC4\r\nNameEnding=_\xE9t\xE9\r\nZoom=0.5\x7F\r\nDestination=\r\n", ""},
      {"endings as file names take them",
       "[Pictrim]\r\nNameEnding=_a:b\r\nNameEnding=" + std::string(65, 'x') + "\r\n", ""},
      {"an empty ending is the default one", "[Pictrim]\r\nNameEnding=_small\r\nNameEnding=\r\n", "ending=;"},
      {"the ending's blanks belong to it", "[Pictrim]\r\nNameEnding= (small)\r\n", "ending= (small);"},
      {"size limits as Start takes them, in KB, or none",
       "[Pictrim]\r\nMaxSize=2,5\r\nMaxSize=500K\r\nMaxSize=0.2\r\nMaxSize=0\r\nMaxSize=-1\r\nMaxSize=1e3\r\n",
       "maxsize=2,5;"},
      {"an empty size limit is none", "[Pictrim]\r\nMaxSize=250\r\nMaxSize=\r\n", "maxsize=;"},
      {"the smallest size limit", "[Pictrim]\r\nMaxSize=0.3\r\n", "maxsize=0.3;"},
      {"a foreign file gives nothing", "[Other]\r\nWidth=640\r\n", ""},
      {"a file without the header gives nothing", "Width=640\r\nFormat=png\r\n", ""},
      {"another section ends ours, and is kept", "[Pictrim]\r\nWidth=640\r\n[Other]\r\nHeight=480\r\n\r\nx\r\n",
       "width=640;kept=[Other];kept=Height=480;kept=x;"},
      {"the newer choices",
       "[Pictrim]\r\nMode=LongEdge\r\nLongEdge=1600\r\nFill=1\r\nAnyOrientation=1\r\nSubfolders=1\r\nKeepMetadata=0\r\n",
       "mode=longedge;longedge=1600;fill=1;turn=1;subfolders=1;metadata=0;"},
      {"the long edge is read strictly",
       "[Pictrim]\r\nLongEdge=1600\r\nLongEdge=1600px\r\nLongEdge= 800\r\nLongEdge=0\r\nLongEdge=2147483648\r\n",
       "longedge=1600;"},
      {"presets in the order of their numbers, whatever they hold, doubled ones too",
       "[Pictrim]\r\nPreset2=B|--zoom 2\r\nPreset10=J|x\r\npreset1=A|--zoom 1\r\nPreset2=C\r\nPreset0=no\r\n"
       "Preset01=no\r\nPreset=no\r\nPreset1x=no\r\nPreset3=\x01\r\n",
       "preset=A|--zoom 1;preset=B|--zoom 2;preset=C;preset=J|x;kept=Preset0=no;kept=Preset01=no;kept=Preset=no;"
       "kept=Preset1x=no;"},
      {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Shown prints in its own order of keys, not in that of the lines: the row with format before
    // width still expects width first.
    EXPECT_EQ(Shown(ReadSettings(c.Text)), c.Expected);
  }
}

TEST(SettingsText, WrittenAsHeaderAndKeyValueLinesAndReadBack) {
  // Each value that Shown prints is set, and the switches are a mix of on and off, so a key lost
  // in writing or an "off" mistaken for "absent" makes the test fail.
  Settings s;
  s.Destination = Cyrillic;
  s.SameAsOriginal = false;
  s.SilenceMode = true;
  s.Mode = SizeMode::ToSize;
  s.Zoom = "0.45075";
  s.Width = "1600";
  s.Height = "1200";
  s.SaveRatio = true;
  s.ShrinkOnly = true;
  s.NameEnding = " (small)";
  s.Format = OutputFormat::Png;
  s.Quality = "90";
  s.MaxSize = "2,5";
  s.KeepDates = false;
  s.LongEdge = "1600";
  s.Fill = true;
  s.AnyOrientation = false;
  s.Subfolders = true;
  s.KeepMetadata = false;
  // Presets are carried as plain text and numbered from 1 in their order; what their options mean
  // is not looked at here.
  s.Presets = {"Shop|--size 1000x1000 --fill", "Later|--size 9x9 --smart"};
  s.Kept = {"Unknown=3", "[Other]", "Height=480"};
  const std::string text = WriteSettings(s);
  // Key order and CR LF line ends are fixed. Kept lines must come last: "[Other]" ends our
  // section, so a key of ours written after it would be read back as a foreign line.
  EXPECT_EQ(text, std::string("[Pictrim]\r\nDestination=") + Cyrillic +
                      "\r\nSameAsOriginal=0\r\nSilenceMode=1\r\nMode=size\r\nZoom=0.45075\r\nWidth=1600\r\n"
                      "Height=1200\r\nSaveRatio=1\r\nShrinkOnly=1\r\nNameEnding= (small)\r\nFormat=png\r\n"
                      "Quality=90\r\nMaxSize=2,5\r\nKeepDates=0\r\nLongEdge=1600\r\nFill=1\r\nAnyOrientation=0\r\n"
                      "Subfolders=1\r\nKeepMetadata=0\r\nPreset1=Shop|--size 1000x1000 --fill\r\n"
                      "Preset2=Later|--size 9x9 --smart\r\nUnknown=3\r\n[Other]\r\nHeight=480\r\n");
  EXPECT_EQ(Shown(ReadSettings(text)), Shown(s));
  // What is written must itself count as a settings text, because a file that does not is refused
  // at the next save.
  EXPECT_TRUE(IsSettingsText(text));

  // Only what is present; a text that could not be read back is left out.
  Settings few;
  few.Format = OutputFormat::Bmp;
  // Written as it is, this would plant a second line, "Width=1", in the file. The value is left
  // out whole, not cut at the line break.
  few.Destination = "C:\\a\r\nWidth=1";
  // The first byte of a two-byte UTF-8 character without its second.
  few.Zoom = "\xC3";
  EXPECT_EQ(WriteSettings(few), "[Pictrim]\r\nFormat=bmp\r\n");
  few.Format = OutputFormat::Webp;
  EXPECT_EQ(WriteSettings(few), "[Pictrim]\r\nFormat=webp\r\n");
  // Set after Format yet written before it: the order is that of the keys. The bad destination and
  // zoom are still in `few` and are left out each time.
  few.Mode = SizeMode::LongEdge;
  // A kept line with a line break inside would come back as two lines, so it is left out as well.
  few.Kept = {"Broken=a\nb"};
  EXPECT_EQ(WriteSettings(few), "[Pictrim]\r\nMode=longedge\r\nFormat=webp\r\n");
}

TEST(SettingsText, OnlyOurFilesMayBeReplaced) {
  // An empty file holds nothing to lose and may be filled.
  EXPECT_TRUE(IsSettingsText(""));
  EXPECT_TRUE(IsSettingsText("[Pictrim]"));
  EXPECT_TRUE(IsSettingsText("\xEF\xBB\xBF[PICTRIM]\nx"));
  // The header has to be the very first line; only a byte order mark may stand before it.
  EXPECT_FALSE(IsSettingsText("\r\n[Pictrim]"));
  EXPECT_FALSE(IsSettingsText("[Other]\r\n"));
  EXPECT_FALSE(IsSettingsText("notes"));
}

// Gives each test an empty folder of its own under the system's temporary folder, and helpers that
// turn names in it into the UTF-8 paths the settings functions take.
class SettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("pictrim-settings-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run stopped before its TearDown may have left, since the folder's name is the
    // same every time.
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }

  std::string Path(const std::string& name) const { return (Root / fs::u8path(name)).u8string(); }
  // The path with a separator at its end; Path gives it without one. The place test passes folders
  // in both forms.
  std::string Folder(const std::string& name) const { return Path(name) + platform::PreferredSeparator(); }
  static std::string Content(const std::string& path) {
    // Binary here and in Put, so that line ends are compared as the bytes on disk and not
    // translated on Windows.
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Put(const std::string& path, const std::string& text) {
    // The unnamed stream closes at the end of this statement, so the file is complete for the next
    // line of a test.
    std::ofstream(fs::u8path(path), std::ios::binary) << text;
  }

  fs::path Root;
};

TEST_F(SettingsFileTest, ThePlaceOfTheFile) {
  // Both folders exist but only "portable" holds a Pictrim.ini, an empty one: that file's presence
  // alone makes a copy portable. The user's folder is not made, as the path is worked out without
  // it.
  fs::create_directories(Root / "program");
  fs::create_directories(Root / "portable");
  Put(Path("portable/Pictrim.ini"), "");
  const std::string sep(1, platform::PreferredSeparator());
  // Places are the file named in the environment, the program's folder and the user's folder, and
  // the first that applies wins. With none of them the path is empty.
  const struct {
    const char* Name;
    SettingsPlaces Places;
    std::string Expected;
  } cases[] = {
      {"the user's folder", {"", Folder("program"), Folder("user")}, Path("user") + sep + "Pictrim" + sep + "Pictrim.ini"},
      {"a folder without its separator", {"", Path("program"), Path("user")},
       Path("user") + sep + "Pictrim" + sep + "Pictrim.ini"},
      {"a portable copy", {"", Folder("portable"), Folder("user")}, Path("portable") + sep + "Pictrim.ini"},
      {"the file named in the environment first", {Path("named.ini"), Folder("portable"), Folder("user")},
       Path("named.ini")},
      {"nowhere", {"", Folder("program"), ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SettingsPath(c.Places), c.Expected.empty() ? "" : platform::FullPath(c.Expected));
  }
  // A relative name is taken from the current folder once, at start.
  const fs::path saved = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the check. The path
  // must by then be absolute: it still names the file in Root after the change back.
  fs::current_path(Root);
  const std::string named = SettingsPath({"named.ini", "", ""});
  fs::current_path(saved);
  EXPECT_EQ(named, platform::FullPath(Path("named.ini")));
}

TEST_F(SettingsFileTest, WrittenThroughATemporaryNameAndReadBack) {
  // The folder of the file is made when missing, one level.
  const std::string path = Path("Pictrim") + platform::PreferredSeparator() + "Pictrim.ini";
  Settings s;
  s.Destination = Cyrillic;
  s.Width = "1600";
  s.Format = OutputFormat::Jpeg;
  ASSERT_TRUE(SaveSettingsFile(path, s));
  EXPECT_EQ(Content(path), WriteSettings(s));
  EXPECT_EQ(Shown(LoadSettingsFile(path)), Shown(s));
  // The temporary name is the path with its last letter replaced: "Pictrim.ini" is written as
  // "Pictrim.in~" first.
  EXPECT_FALSE(fs::exists(fs::u8path(path.substr(0, path.size() - 1) + "~"))) << "no temporary file left";

  // Replaced, also over a temporary file a stopped write left.
  Put(path.substr(0, path.size() - 1) + "~", "left over");
  s.Width = "800";
  ASSERT_TRUE(SaveSettingsFile(path, s));
  EXPECT_EQ(Shown(LoadSettingsFile(path)), Shown(s));
  // One entry in the folder: the settings file, with neither the old leftover nor a new temporary
  // file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "Pictrim"), fs::directory_iterator()), 1);
}

// Another copy's keys (an older or a newer one), and the sections after ours, stay in the
// file whatever this copy writes; the keys it knows are its own.
TEST_F(SettingsFileTest, WhatThisCopyDoesNotKnowStaysInTheFile) {
  const std::string path = Path("shared.ini");
  // Newer is a key this copy does not know; Format is one it knows, with a value it does not.
  Put(path, "[Pictrim]\nWidth=640\nNewer=on\nFormat=avif\nPreset1=Old|--zoom 2\n[Other]\nHeight=480\n");
  Settings s = LoadSettingsFile(path);
  // "Format=avif" is neither taken nor kept, so the next save drops it.
  EXPECT_EQ(Shown(s), "width=640;preset=Old|--zoom 2;kept=Newer=on;kept=[Other];kept=Height=480;");
  s.Width = "800";
  // Presets taken away must stay away, not return from the file. The kept line set next is one the
  // file never had: saving takes the unknown lines from the file on disk, not from the settings
  // given to it.
  s.Presets.clear();
  s.Kept = {"Mine=no"};
  ASSERT_TRUE(SaveSettingsFile(path, s));
  // Width is replaced, the old format and preset lines are gone, "Mine=no" was not written, and
  // the LF line ends have become CR LF.
  EXPECT_EQ(Content(path), "[Pictrim]\r\nWidth=800\r\nNewer=on\r\n[Other]\r\nHeight=480\r\n");
}

TEST_F(SettingsFileTest, WhatCannotBeReadOrWrittenGivesNothingAndStaysAsItWas) {
  // Missing: nothing, and a missing folder two levels deep is not made.
  EXPECT_EQ(Shown(LoadSettingsFile(Path("missing.ini"))), "");
  EXPECT_EQ(Shown(LoadSettingsFile("")), "");
  Settings s;
  s.Width = "640";
  const std::string deep = Path("a") + platform::PreferredSeparator() + "b" + platform::PreferredSeparator() + "x.ini";
  EXPECT_FALSE(SaveSettingsFile(deep, s));
  // Not even the first of the two levels is left behind by the refused save.
  EXPECT_FALSE(fs::exists(Root / "a"));
  // An empty path is what SettingsPath gives when there is no place for the file; loading and
  // saving then do nothing.
  EXPECT_FALSE(SaveSettingsFile("", s));

  // Another program's file is read as nothing and never replaced.
  const std::string foreign = Path("foreign.ini");
  Put(foreign, "[Other]\r\nWidth=3\r\n");
  EXPECT_EQ(Shown(LoadSettingsFile(foreign)), "");
  EXPECT_FALSE(SaveSettingsFile(foreign, s));
  EXPECT_EQ(Content(foreign), "[Other]\r\nWidth=3\r\n");

  // Larger than any settings file: not read, not replaced.
  const std::string large = Path("large.ini");
  // The start is a valid settings text, so only the length can be the reason for refusing it.
  Put(large, "[Pictrim]\r\nWidth=640\r\n" + std::string(70000, ';'));
  EXPECT_EQ(Shown(LoadSettingsFile(large)), "");
  EXPECT_FALSE(SaveSettingsFile(large, s));
  // The 22 bytes are the header line and the width line, 11 each with their line ends.
  EXPECT_EQ(fs::file_size(fs::u8path(large)), 70000u + 22u);

  // A folder of that name.
  fs::create_directories(Root / "folder.ini");
  EXPECT_EQ(Shown(LoadSettingsFile(Path("folder.ini"))), "");
  EXPECT_FALSE(SaveSettingsFile(Path("folder.ini"), s));
  EXPECT_TRUE(fs::is_directory(Root / "folder.ini"));

  // A read-only settings file is read, and stays as it was.
  const std::string locked = Path("locked.ini");
  Put(locked, "[Pictrim]\r\nWidth=1024\r\n");
  // Asserted, because without the mark the refusal expected below would not be tested.
  ASSERT_TRUE(platform::SetReadOnly(locked, true));
  EXPECT_EQ(Shown(LoadSettingsFile(locked)), "width=1024;");
  // On POSIX systems a rename over a file asks for rights to its folder, not to the file, so
  // writing through a temporary name would not by itself spare a read-only file.
  EXPECT_FALSE(SaveSettingsFile(locked, s));
  // Writable again before TearDown, as a read-only file can not be deleted everywhere.
  platform::SetReadOnly(locked, false);
  EXPECT_EQ(Content(locked), "[Pictrim]\r\nWidth=1024\r\n");
}

#ifndef _WIN32
// A folder the program may not write in (the host's /proc, which not even root may).
TEST_F(SettingsFileTest, AFolderThatCannotBeWrittenIn) {
  Settings s;
  s.Width = "640";
  // The folder exists here, unlike the missing ones above: it is making the file in it that fails,
  // and the save has to report that.
  EXPECT_FALSE(SaveSettingsFile("/proc/Pictrim.ini", s));
  EXPECT_EQ(Shown(LoadSettingsFile("/proc/Pictrim.ini")), "");
}
#endif

}  // namespace
