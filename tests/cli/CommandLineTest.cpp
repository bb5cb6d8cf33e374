// The console runner's arguments: what each text is read as, and the exact refusal of
// each text it does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Inputs.h"
#include "convert/NumberText.h"
#include "convert/PictureFiles.h"

namespace {

// Checks how a line of arguments becomes a set of options or a refusal. The table test cuts each
// row's text into words, hands them to ParseCommandLine with fresh options, and then compares
// either the options, turned back into one line of text, or the beginning of the error. Endings
// with blanks or no characters would not survive the cutting, so the suffix test passes its words
// as a ready list. The remaining tests compare the zoom reading with the number reader
// TextToFloat, check that help and version are taken without the other options, and pin the
// sorting of file names.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  // Extraction skips every run of white space, and quotes mean nothing here, so a table row cannot
  // hold an argument with a blank in it. "--zoom 50 % --same a.jpg" gives "50" and "%" as separate
  // words, which is why that row expects zoom 50 and an input named %.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The options as one line, so that a table row can say what a text is read as.
std::string Describe(const BatchOptions& o) {
  // The words come out in a fixed order, whatever the order of the arguments: "--fill
  // --any-orientation --size 800x600 --shrink-only" reads "size 800x600 fill any-orientation
  // shrink". Format, quality and lossless have no words here, so rows that give them expect none
  // in their text.
  std::ostringstream out;
  switch (o.Sizing) {
    // A stream prints six significant digits by default, so 2e-1 shows as 0.2 and 12.5% as 0.125.
    // Differences beyond the sixth digit do not show in the table;
    // ZoomTextGivesTheZoomFieldsNumber compares the numbers themselves.
    case SizeKind::Zoom: out << "zoom " << o.Zoom; break;
    case SizeKind::Size:
      // Fit, fill and any-orientation are told with a box size alone; the table expects each of
      // them to be refused beside a zoom, and fill and any-orientation beside a long edge as well.
      out << "size " << o.Width << "x" << o.Height << (o.Fit ? " fit" : "") << (o.Fill ? " fill" : "")
          << (o.AnyOrientation ? " any-orientation" : "");
      break;
    case SizeKind::LongEdge: out << "long edge " << o.LongEdge; break;
    case SizeKind::None: out << "no size"; break;
  }
  if (o.ShrinkOnly) out << " shrink";
  out << (o.Same ? " same" : " dest " + o.Dest);
  if (o.Silence) out << " silence";
  if (o.KeepOrientation) out << " no-orient";
  if (o.Recursive) out << " recursive";
  if (o.DryRun) out << " dry-run";
  if (o.Quiet) out << " quiet";
  // An empty suffix prints nothing, the same as no suffix. The brackets show where the text begins
  // and ends.
  if (!o.Suffix.empty()) out << " suffix [" << o.Suffix << "]";
  if (o.ReplaceSources) out << " replace-sources";
  // The flag, not the colour, decides, so black given as 000000 still differs from no colour
  // given. The casts make the parts print as numbers rather than characters: 00800A becomes
  // 0,128,10.
  if (o.BackgroundGiven)
    out << " background " << int(o.Background[0]) << "," << int(o.Background[1]) << "," << int(o.Background[2]);
  // Zero stands for no limit. It cannot be mistaken for a given one, since the table expects
  // limits below 300 bytes to be refused.
  if (o.MaxSize) out << " max-size " << o.MaxSize;
  for (const std::string& input : o.Inputs) out << " [" << input << "]";
  return out.str();
}

TEST(CommandLine, TextsAreReadOrRefusedExactly) {
  // The endings shared by many refusals are kept once; a row puts the option and the quoted text
  // in front, as in --zoom "0,5" followed by this. A change of wording in the parser is then
  // followed in one place.
  const std::string zoomForms =
      "is not a zoom factor; give a number with a point greater than 0 (0.5, 1.25, 2e-1) or a percentage (50%)";
  // Each side must lie between 1 and 2147483647. The row with 4294967297 is there because that
  // number is 2^32 + 1: cut to 32 bits it would become 1 and pass as a valid width.
  const std::string sizeForms = "is not a size; give WIDTHxHEIGHT in whole pixels greater than 0, for example 800x600";
  const std::string colourForms = "is not a colour; give RRGGBB, six hexadecimal digits, for example ffffff for white";
  // Units count in thousands, not 1024, and in either case: 0.5M is 500000 and 2mb is 2000000.
  // KiB, G, a lone B, a comma, a sign and an exponent all get this refusal, and so does a number
  // of twenty nines, which is too large for 64 bits.
  const std::string byteForms =
      "is not a file size; give a whole or decimal number of bytes, with K or KB for thousands and M or MB for "
      "millions, for example 500K, 0.5M, 2MB or 300000";
  // For numbers that can be read but are too small, so the user learns the bound and not the
  // syntax. The bound applies after the unit: 0.2K is 200 bytes and refused, while 300 itself is
  // taken.
  const std::string belowBound =
      "is less than the smallest picture takes (1 x 1 pixel without metadata); give at least 300 bytes";
  const std::string suffixForms =
      "is not a name ending; give at most 64 characters without \\ / : * ? \" < > | or control characters";
  // A row fills exactly one of the two texts. An empty Read can stand for a refusal because
  // Describe returns some text for whatever options it is given.
  const struct {
    const char* Args;
    std::string Read;     // empty: refused
    std::string Refusal;  // empty: read
  } cases[] = {
      {"--zoom 0.5 --dest out a.jpg", "zoom 0.5 dest out [a.jpg]", ""},
      {"--zoom 1.25 --same a.jpg b.png", "zoom 1.25 same [a.jpg] [b.png]", ""},
      {"--zoom 2e-1 --same a.jpg", "zoom 0.2 same [a.jpg]", ""},
      {"--zoom 3 --same a.jpg", "zoom 3 same [a.jpg]", ""},
      {"--zoom .5 --same a.jpg", "zoom 0.5 same [a.jpg]", ""},
      {"--zoom 50% --same a.jpg", "zoom 0.5 same [a.jpg]", ""},
      {"--zoom 12.5% --same a.jpg", "zoom 0.125 same [a.jpg]", ""},
      {"--zoom 0,5 --same a.jpg", "", "--zoom \"0,5\" " + zoomForms},
      {"--zoom 50 % --same a.jpg", "zoom 50 same [%] [a.jpg]", ""},
      {"--zoom abc --same a.jpg", "", "--zoom \"abc\" " + zoomForms},
      {"--zoom 0 --same a.jpg", "", "--zoom \"0\" " + zoomForms},
      {"--zoom 0% --same a.jpg", "", "--zoom \"0%\" " + zoomForms},
      {"--zoom -2 --same a.jpg", "", "--zoom \"-2\" " + zoomForms},
      {"--zoom 1e400 --same a.jpg", "", "--zoom \"1e400\" " + zoomForms},
      {"--zoom 1e-99999 --same a.jpg", "", "--zoom \"1e-99999\" " + zoomForms},
      {"--zoom inf --same a.jpg", "", "--zoom \"inf\" " + zoomForms},
      {"--zoom nan --same a.jpg", "", "--zoom \"nan\" " + zoomForms},
      {"--zoom 1.2.3 --same a.jpg", "", "--zoom \"1.2.3\" " + zoomForms},
      {"--zoom 2x --same a.jpg", "", "--zoom \"2x\" " + zoomForms},
      {"--zoom 1e --same a.jpg", "", "--zoom \"1e\" " + zoomForms},
      {"--size 800x600 --dest out a.jpg", "size 800x600 dest out [a.jpg]", ""},
      {"--size 800X600 --fit --shrink-only --dest out a.jpg", "size 800x600 fit shrink dest out [a.jpg]", ""},
      {"--size 800 --dest out a.jpg", "", "--size \"800\" " + sizeForms},
      {"--size 0x600 --dest out a.jpg", "", "--size \"0x600\" " + sizeForms},
      {"--size 800x-1 --dest out a.jpg", "", "--size \"800x-1\" " + sizeForms},
      {"--size 800x600px --dest out a.jpg", "", "--size \"800x600px\" " + sizeForms},
      {"--size 4294967297x2 --dest out a.jpg", "", "--size \"4294967297x2\" " + sizeForms},
      {"--size 2147483648x2 --dest out a.jpg", "", "--size \"2147483648x2\" " + sizeForms},
      {"--size 2147483647x2 --dest out a.jpg", "size 2147483647x2 dest out [a.jpg]", ""},
      {"--long-edge 1024 --same -r --dry-run --quiet --silence --no-orient pics",
       "long edge 1024 same silence no-orient recursive dry-run quiet [pics]", ""},
      {"--long-edge 0 --same a.jpg", "", "--long-edge \"0\" is not a length; give a whole number of pixels greater than 0, for example 1024"},
      {"--long-edge 1e3 --same a.jpg", "", "--long-edge \"1e3\" is not a length; give a whole number of pixels greater than 0, for example 1024"},
      {"--zoom 1 --size 2x2 --same a.jpg", "", "give one size: --zoom, --size or --long-edge (--size came after another)"},
      {"--same a.jpg", "", "give a size: --zoom, --size or --long-edge"},
      {"--zoom 1 --fit --same a.jpg", "", "--fit goes with --size"},
      {"--size 1000x1000 --fill --dest out a.jpg", "size 1000x1000 fill dest out [a.jpg]", ""},
      {"--fill --any-orientation --size 800x600 --shrink-only -r --dest out pics",
       "size 800x600 fill any-orientation shrink dest out recursive [pics]", ""},
      {"--size 800x600 --fit --any-orientation --same a.jpg", "size 800x600 fit any-orientation same [a.jpg]", ""},
      {"--size 800x600 --any-orientation --same a.jpg", "size 800x600 any-orientation same [a.jpg]", ""},
      {"--zoom 1 --fill --same a.jpg", "", "--fill goes with --size"},
      {"--long-edge 100 --fill --same a.jpg", "", "--fill goes with --size"},
      {"--size 8x6 --fill --fit --same a.jpg", "",
       "--fit and --fill exclude each other (--fit keeps the whole picture inside the box, --fill covers the box and "
       "cuts off the rest)"},
      {"--zoom 50% --any-orientation --same a.jpg", "",
       "--any-orientation goes with --size (a zoom and a long edge have no box to turn)"},
      {"--long-edge 100 --any-orientation --same a.jpg", "", "--any-orientation goes with --size"},
      {"--zoom 1 a.jpg", "", "give --dest DIR or --same"},
      {"--zoom 1 --same --dest out a.jpg", "", "give --dest DIR or --same"},
      {"--zoom 1 --same", "", "no files given"},
      {"--zoom 1 --same --bogus a.jpg", "", "unknown option --bogus"},
      {"--same a.jpg --zoom", "", "--zoom needs a value"},
      {"--zoom 1 --same -- --odd-name.jpg", "zoom 1 same [--odd-name.jpg]", ""},
      {"--zoom 1 --same - a.jpg", "zoom 1 same [-] [a.jpg]", ""},
      {"--zoom 1 --same --suffix _small a.jpg", "zoom 1 same suffix [_small] [a.jpg]", ""},
      {"--zoom 1 --same --suffix -1600 a.jpg", "zoom 1 same suffix [-1600] [a.jpg]", ""},
      {"--zoom 1 --same --suffix a:b a.jpg", "", "--suffix \"a:b\" " + suffixForms},
      {"--zoom 1 --same --suffix a/b a.jpg", "", "--suffix \"a/b\" " + suffixForms},
      {"--zoom 1 --same --suffix a*b a.jpg", "", "--suffix \"a*b\" " + suffixForms},
      {"--zoom 1 --same a.jpg --suffix", "", "--suffix needs a value"},
      {"--zoom 1 --same --silence --replace-sources a.jpg", "zoom 1 same silence replace-sources [a.jpg]", ""},
      {"--zoom 1 --same --replace-sources a.jpg", "",
       "--replace-sources goes with --silence (without it each file to be replaced is asked about)"},
      {"--zoom 1 --same --format jpeg --background 00800A a.png", "zoom 1 same background 0,128,10 [a.png]", ""},
      {"--zoom 1 --same --background ffffff a.png", "zoom 1 same background 255,255,255 [a.png]", ""},
      {"--zoom 1 --same --background fff a.png", "", "--background \"fff\" " + colourForms},
      {"--zoom 1 --same --background #ffffff a.png", "", "--background \"#ffffff\" " + colourForms},
      {"--zoom 1 --same --background 12345g a.png", "", "--background \"12345g\" " + colourForms},
      {"--zoom 1 --same --background 1234567 a.png", "", "--background \"1234567\" " + colourForms},
      {"--zoom 1 --same a.png --background", "", "--background needs a value"},
      {"--zoom 1 --same --format png --background 000000 a.png", "",
       "--background goes with --format jpeg or bmp (PNG and WebP outputs keep the transparency)"},
      {"--zoom 1 --same --format webp --background 000000 a.png", "",
       "--background goes with --format jpeg or bmp (PNG and WebP outputs keep the transparency)"},
      // The size limit: its values, its units, and the outputs it goes with.
      {"--zoom 1 --same --format jpeg --max-size 500K a.jpg", "zoom 1 same max-size 500000 [a.jpg]", ""},
      {"--zoom 1 --same --format webp --max-size 0.5M a.jpg", "zoom 1 same max-size 500000 [a.jpg]", ""},
      {"--zoom 1 --same --format jpeg --max-size 2MB a.jpg", "zoom 1 same max-size 2000000 [a.jpg]", ""},
      {"--zoom 1 --same --format jpeg --max-size 2mb a.jpg", "zoom 1 same max-size 2000000 [a.jpg]", ""},
      {"--zoom 1 --same --format jpeg --max-size 300000 a.jpg", "zoom 1 same max-size 300000 [a.jpg]", ""},
      {"--zoom 1 --same --format jpeg --max-size 300 a.jpg", "zoom 1 same max-size 300 [a.jpg]", ""},
      {"--zoom 1 --same --max-size 1.5K --format webp --quality 70 a.jpg", "zoom 1 same max-size 1500 [a.jpg]", ""},
      {"--zoom 1 --same --format jpeg --max-size 299 a.jpg", "", "--max-size \"299\" " + belowBound},
      {"--zoom 1 --same --format jpeg --max-size 0 a.jpg", "", "--max-size \"0\" " + belowBound},
      {"--zoom 1 --same --format jpeg --max-size 0.2K a.jpg", "", "--max-size \"0.2K\" " + belowBound},
      {"--zoom 1 --same --format jpeg --max-size abc a.jpg", "", "--max-size \"abc\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size 500KiB a.jpg", "", "--max-size \"500KiB\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size 2G a.jpg", "", "--max-size \"2G\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size 500B a.jpg", "", "--max-size \"500B\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size 0,5M a.jpg", "", "--max-size \"0,5M\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size -500K a.jpg", "", "--max-size \"-500K\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size 5e5 a.jpg", "", "--max-size \"5e5\" " + byteForms},
      {"--zoom 1 --same --format jpeg --max-size 99999999999999999999 a.jpg", "",
       "--max-size \"99999999999999999999\" " + byteForms},
      {"--zoom 1 --same --format jpeg a.jpg --max-size", "", "--max-size needs a value"},
      {"--zoom 1 --same --max-size 500K a.jpg", "",
       "--max-size goes with --format jpeg or webp (a BMP file has no quality to lower)"},
      {"--zoom 1 --same --format bmp --max-size 500K a.jpg", "",
       "--max-size goes with --format jpeg or webp (a BMP file has no quality to lower)"},
      {"--zoom 1 --same --format png --max-size 500K a.jpg", "",
       "--max-size goes with --format jpeg or webp (a PNG file has no quality to lower)"},
      {"--zoom 1 --same --format webp --lossless --max-size 500K a.jpg", "",
       "--max-size and --lossless exclude each other (a lossless file has no quality to lower)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    // New options for each row, so that nothing read from one row can show up in the next.
    BatchOptions options;
    std::string error;
    const bool read = ParseCommandLine(Split(c.Args), options, error);
    if (!c.Read.empty()) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(Describe(options), c.Read);
    } else {
      EXPECT_FALSE(read);
      // Compares just as much of the message as the row gives, so a row may stop before the
      // explanation in brackets: "--any-orientation goes with --size" is enough for the long edge,
      // while the zoom row spells out the rest. A refused row must have a Refusal text, since an
      // empty one would match every message. A message shorter than the row's text fails.
      EXPECT_EQ(error.substr(0, c.Refusal.size()), c.Refusal);
    }
  }
}

// The decimal form gives what the main window's zoom field gives for the same text, to
// the bit, so both make pictures of the same size.
TEST(CommandLine, ZoomTextGivesTheZoomFieldsNumber) {
  for (const char* text : {"0.45075", "0.29", "1.1", "2e-1", "3.333333333333333333", "0.1"}) {
    double zoom = 0;
    ASSERT_TRUE(ParseZoom(text, zoom)) << text;
    // An exact comparison without tolerance; a last-digit difference in the zoom could change a
    // computed width or height by a pixel.
    EXPECT_EQ(zoom, TextToFloat(text)) << text;
  }
}

// Endings that a table of words cannot hold: blanks, the empty text, the length limit in
// characters, a control character.
TEST(CommandLine, SuffixIsCheckedAsANameEnding) {
  // 64 letters of two bytes each, 128 bytes in all. That this is taken and one more letter is not
  // shows that the limit counts characters; a count of bytes would refuse it.
  const std::string cyrillic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD0\xB6";
    return s;
  }();
  const struct {
    std::string Suffix;
    bool Taken;
  } cases[] = {
      {" (web)", true}, {"", true}, {cyrillic64, true}, {cyrillic64 + "x", false},
      {std::string(65, 'a'), false}, {"tab\t", false}, {"a|b", false}, {"\"q\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Suffix);
    BatchOptions options;
    std::string error;
    // The words go in as a list, not through Split, which would break " (web)" at its blank and
    // drop the empty text altogether.
    EXPECT_EQ(ParseCommandLine({"--zoom", "1", "--same", "--suffix", c.Suffix, "a.jpg"}, options, error), c.Taken);
    if (c.Taken) {
      EXPECT_EQ(options.Suffix, c.Suffix);
    } else {
      // Searching backwards from position 0 can match at the very start alone, so this asks
      // whether the message begins with the text. The suffix is expected back unchanged inside the
      // quotes, a tab included.
      EXPECT_EQ(error.rfind("--suffix \"" + c.Suffix + "\" is not a name ending", 0), 0u) << error;
    }
  }
}

// The table refuses --bogus as an unknown option, yet after --help it does no harm, and neither
// call needs a size, a destination or a file.
TEST(CommandLine, HelpAndVersionEndTheReading) {
  BatchOptions options;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--help", "--bogus"}, options, error));
  EXPECT_TRUE(options.Help);
  // The same options are used again, so Help may still be set from the first call; the check looks
  // at Version alone.
  ASSERT_TRUE(ParseCommandLine({"--version"}, options, error));
  EXPECT_TRUE(options.Version);
}

// Case is ignored first: a.jpg comes before A.png because j precedes p. Names equal but for case
// are then put capital first, B.JPG before b.jpg. The comparison has to settle such ties itself,
// because std::sort does not keep equal elements in their earlier order.
TEST(CommandLine, NamesSortAsUsersExpect) {
  std::vector<std::string> names = {"b.jpg", "A.png", "a.jpg", "B.JPG", "10.gif", "1.gif"};
  std::sort(names.begin(), names.end(), NameBefore);
  EXPECT_EQ(names, (std::vector<std::string>{"1.gif", "10.gif", "a.jpg", "A.png", "B.JPG", "b.jpg"}));
}

}  // namespace
