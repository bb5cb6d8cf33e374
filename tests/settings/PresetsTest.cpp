// Presets: what a settings file's value gives, what a choice is written as, the names a
// preset takes, the built-in ones; and the zoom's shortest text.
#include "settings/Presets.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/NumberText.h"
#include "convert/StrictNumbers.h"

namespace {

// Flattens a preset into one line, so that a table row can compare the whole result at once. Only
// the fields its mode uses are shown: a zoom preset's width or ratio would go unseen here.
// std::to_string gives six decimals, so 0.5 reads "zoom 0.500000" and finer differences do not
// show.
std::string Described(const Preset& p) {
  const SizeChoice& c = p.Choice;
  std::string text = p.Name + ": ";
  switch (c.Mode) {
    case SizeMode::Zoom: return text + "zoom " + std::to_string(c.Zoom);
    case SizeMode::LongEdge: return text + "long edge " + std::to_string(c.LongEdge);
    case SizeMode::ToSize: break;
  }
  text += "size " + std::to_string(c.Width) + "x" + std::to_string(c.Height);
  // Fill counts only together with SaveRatio. With neither word the size is taken exactly, as for
  // "Stretch|--size 8X6", which reads "size 8x6".
  if (c.SaveRatio) text += c.Fill ? " fill" : " fit";
  if (c.AnyOrientation) text += " turned";
  return text;
}

TEST(Presets, ValuesAreReadExactly) {
  // The text before the bar is the name, the rest the options. The size comes first, then --fit or
  // --fill and --any-orientation in either order, with one blank between words and none of them
  // twice. A decimal comma, which the zoom field takes, is refused here.
  const struct {
    const char* Value;
    const char* Read;  // empty: not a preset this copy can use
  } cases[] = {
      {"Shop|--size 1000x1000 --fill", "Shop: size 1000x1000 fill"},
      {"Web|--size 1280x720 --fit --any-orientation", "Web: size 1280x720 fit turned"},
      {"Web|--size 1280x720 --any-orientation --fit", "Web: size 1280x720 fit turned"},
      {"Stretch|--size 8X6", "Stretch: size 8x6"},
      {"Turned|--size 8x6 --any-orientation", "Turned: size 8x6 turned"},
      {"Mail|--long-edge 1600", "Mail: long edge 1600"},
      {"Half|--zoom 0.5", "Half: zoom 0.500000"},
      {"Half|--zoom 50%", "Half: zoom 0.500000"},
      {" (small) |--zoom 2e-1", " (small) : zoom 0.200000"},
      {"\xD0\x9C\xD0\xB0\xD0\xBB|--zoom 1", "\xD0\x9C\xD0\xB0\xD0\xBB: zoom 1.000000"},  // Cyrillic
      {"|--zoom 1", ""},
      {"Shop", ""},
      {"Shop|", ""},
      {"a:b|--zoom 1", ""},
      {"Shop|--size 1000x1000 --fill --fit", ""},
      {"Shop|--size 1000x1000 --fill --fill", ""},
      {"Shop|--size 1000x1000 --smart-crop", ""},
      {"Shop|--size 1000x1000  --fill", ""},
      {"Shop|--size 1000x0", ""},
      {"Shop|--zoom 0,5", ""},
      {"Shop|--zoom 1 --fit", ""},
      {"Shop|--long-edge 1600px", ""},
      {"Shop|--long-edge", ""},
      {"Shop|--fill --size 8x6", ""},
      {"Shop|--size 8x6|--fill", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    Preset preset;
    // A marker: a refused value must leave the preset untouched, not half filled with the name it
    // had already read.
    preset.Name = "before";
    const bool read = ReadPreset(c.Value, preset);
    EXPECT_EQ(read, *c.Read != '\0');
    // A refused value compares an empty text with the row's empty Read, so the marker preset is
    // not described.
    EXPECT_EQ(read ? Described(preset) : std::string(), c.Read);
    if (!read) {
      EXPECT_EQ(preset.Name, "before") << "left as it was";
    }
  }
}

// A choice is written with what its kind uses only, and reads back as it was.
TEST(Presets, WrittenInTheConsoleRunnersWords) {
  // Rows also fill the fields their mode does not use, to show that these stay out of the text:
  // the first holds 800, 600 and 1600, yet gives "--zoom 0.45075" alone. With SaveRatio off, a
  // Fill that is on writes no word either.
  const struct {
    SizeChoice Choice;
    const char* Text;
  } cases[] = {
      {{SizeMode::Zoom, 0.45075, 800, 600, true, true, true, 1600}, "--zoom 0.45075"},
      // The field's 0.3 is 3 times its 0.1: 0.1 + 0.2 to the bit, not the C library's 0.3.
      {{SizeMode::Zoom, 0.1 + 0.2, 0, 0, false, false, false, 0}, "--zoom 0.3"},
      // The field's 0.007 is built of tenths; the nearest double to 7/1000 is 7 times 10^-3.
      {{SizeMode::Zoom, ZoomTextToFloat("0.007"), 0, 0, false, false, false, 0}, "--zoom 0.007"},
      {{SizeMode::Zoom, 0.007, 0, 0, false, false, false, 0}, "--zoom 7e-3"},
      {{SizeMode::Zoom, 15, 0, 0, false, false, false, 0}, "--zoom 15"},
      {{SizeMode::Zoom, 1e-7, 0, 0, false, false, false, 0}, "--zoom 1e-7"},
      {{SizeMode::Zoom, 2.5e20, 0, 0, false, false, false, 0}, "--zoom 2.5e20"},
      {{SizeMode::LongEdge, 2, 800, 600, true, true, true, 1600}, "--long-edge 1600"},
      {{SizeMode::ToSize, 2, 800, 600, false, true, false, 1600}, "--size 800x600"},
      {{SizeMode::ToSize, 2, 800, 600, true, false, false, 0}, "--size 800x600 --fit"},
      {{SizeMode::ToSize, 2, 800, 600, true, true, true, 0}, "--size 800x600 --fill --any-orientation"},
      {{SizeMode::ToSize, 2, 1, 2147483647, false, false, true, 0}, "--size 1x2147483647 --any-orientation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SizeOptionsText(c.Choice), c.Text);
    const Preset written{"P", c.Choice};
    EXPECT_EQ(PresetValue(written), std::string("P|") + c.Text);
    Preset back;
    // An assertion, because the comparison after it means nothing when the written value is
    // refused.
    ASSERT_TRUE(ReadPreset(PresetValue(written), back));
    // Compared as text and not field by field: what the mode does not use was never written, so it
    // can not come back.
    EXPECT_EQ(SizeOptionsText(back.Choice), c.Text);
  }
}

// The zoom field's number, however it was typed, as the shortest text that gives it.
TEST(Presets, TheZoomsShortestText) {
  // Typed forms the field takes: a point or a comma, more digits than a double holds, a trailing
  // x, exponents.
  for (const char* typed : {"0.45075", "0,5", "1,25", "3.333333333333333333", "0.1", "2x", "7e-3", "1e300"}) {
    SCOPED_TRACE(typed);
    const double zoom = ZoomTextToFloat(typed);
    const std::string text = ZoomText(zoom);
    double read = 0;
    ASSERT_TRUE(ParseZoom(text, read)) << text;
    // Equal to the bit, not merely near: a preset saved from the field must give the same zoom as
    // the field did.
    EXPECT_EQ(read, zoom) << text;
    // The exponent of 1e300 is written without a plus, and the decimal mark is a point even where
    // a comma was typed.
    EXPECT_EQ(text.find_first_of("+,"), std::string::npos) << text;
  }
  EXPECT_EQ(ZoomText(ZoomTextToFloat("0,5")), "0.5");
  // Nineteen digits typed, seventeen written: that many are enough to give any double back
  // exactly.
  EXPECT_EQ(ZoomText(ZoomTextToFloat("3.333333333333333333")), "3.3333333333333335");
}

TEST(Presets, NamesFollowTheNameEndingsRules) {
  // Blanks at the ends belong to the name, and 64 bytes is the longest taken.
  for (const std::string& name : {std::string("Shop"), std::string(" x "), std::string(64, 'n')})
    EXPECT_TRUE(PresetNameValid(name)) << name;
  // One byte too long, the bar that ends the name in a value, a character file names can not hold,
  // a control character, and a byte that is not UTF-8.
  for (const std::string& name : {std::string(), std::string(65, 'n'), std::string("a|b"), std::string("a/b"),
                                  std::string("tab\t"), std::string("\xFF")})
    EXPECT_FALSE(PresetNameValid(name)) << name;
}

// The presets are joined into one text, so their number, order and contents are checked together;
// a preset added or changed needs this text changed too.
TEST(Presets, TheBuiltInOnes) {
  std::string described;
  for (const Preset& p : BuiltInPresets()) {
    EXPECT_TRUE(PresetNameValid(p.Name)) << p.Name;
    described += Described(p) + "; ";
  }
  EXPECT_EQ(described,
            "Half size: zoom 0.500000; E-mail, long edge 1600: long edge 1600; Web, 1280 x 720: size 1280x720 fit "
            "turned; Full HD, 1920 x 1080: size 1920x1080 fit turned; Shop, 1000 x 1000 filled: size 1000x1000 "
            "fill; ");
}

}  // namespace
