// Colour profiles: which are converted, kept as sRGB or ignored; what the conversions do
// to pixels; the profiles the header reader finds or finds broken; whole runs with tagged
// files, in both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <lcms2.h>

#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "colour/SrgbConversion.h"
#include "platform/ReadStream.h"
#include "tests/colour/ColourFixtures.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using fixtures::Bytes;
using namespace pipelinetest;

// A failed read is recorded without stopping the test, and the metadata is returned as far as it
// was filled.
PictureMetadata MetadataOf(const Bytes& file) {
  ByteViewStream stream(file.data(), file.size());
  PictureHeader header;
  PictureMetadata metadata;
  EXPECT_TRUE(ReadPictureHeader(stream, header, &metadata));
  return metadata;
}

// ---- which profiles convert ------------------------------------------------------

enum class Verdict { Untouched, Converted, Ignored };

const char* NameOf(Verdict v) {
  return v == Verdict::Untouched ? "untouched" : v == Verdict::Converted ? "converted" : "ignored";
}

// Unusable is asked first, so it wins over a conversion. Neither one set means that there is
// nothing to convert, which is not an error.
Verdict VerdictOf(const ProfileConversion& c) {
  return c.Unusable ? Verdict::Ignored : c.Conversion ? Verdict::Converted : Verdict::Untouched;
}

TEST(ProfileVerdict, EachProfileOnEachKindOfPicture) {
  // The damaged cases below are all made from this profile, which converts when whole, so the
  // damage alone accounts for their being ignored.
  const Bytes p3 = fixtures::DisplayP3Profile();
  struct Case {
    const char* Name;
    Bytes Profile;
    PictureColours Colours;
    Verdict Expected;
  };
  // An empty profile counts as none and is untouched, not ignored. The profile kind must also
  // match the picture: the same grey profile converts on grey and is ignored on colour. The last
  // case is long enough for a header but holds no profile signature.
  const Case cases[] = {
      {"no profile", {}, PictureColours::Rgb, Verdict::Untouched},
      {"sRGB as lcms2 makes it", fixtures::SrgbProfile(), PictureColours::Rgb, Verdict::Untouched},
      {"Display P3", p3, PictureColours::Rgb, Verdict::Converted},
      {"Adobe RGB", fixtures::AdobeRgbProfile(), PictureColours::Rgb, Verdict::Converted},
      {"ProPhoto", fixtures::ProPhotoProfile(), PictureColours::Rgb, Verdict::Converted},
      {"grey 2.2 on grey", fixtures::Grey22Profile(), PictureColours::Grey, Verdict::Converted},
      {"CMYK on inks", fixtures::CmykProfile(), PictureColours::Cmyk, Verdict::Converted},
      {"grey on colour", fixtures::Grey22Profile(), PictureColours::Rgb, Verdict::Ignored},
      {"colour on grey", p3, PictureColours::Grey, Verdict::Ignored},
      {"CMYK on colour", fixtures::CmykProfile(), PictureColours::Rgb, Verdict::Ignored},
      {"colour on inks", p3, PictureColours::Cmyk, Verdict::Ignored},
      {"device link", fixtures::DeviceLinkProfile(), PictureColours::Rgb, Verdict::Ignored},
      {"tag table past the end", fixtures::WithTagTablePastTheEnd(p3), PictureColours::Rgb, Verdict::Ignored},
      {"size 0 in the header", fixtures::WithZeroSize(p3), PictureColours::Rgb, Verdict::Ignored},
      {"cut in half", Bytes(p3.begin(), p3.begin() + long(p3.size() / 2)), PictureColours::Rgb, Verdict::Ignored},
      {"shorter than a header", Bytes(p3.begin(), p3.begin() + 100), PictureColours::Rgb, Verdict::Ignored},
      {"no profile at all", Bytes(600, 0x5A), PictureColours::Rgb, Verdict::Ignored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_STREQ(NameOf(VerdictOf(ConversionToSrgb(c.Profile, c.Colours))), NameOf(c.Expected));
  }
}

// The sRGB profile cameras and editors embed (Hewlett-Packard's, a table of 1024 points
// per curve) is sRGB's: such files keep their bytes.
TEST(ProfileVerdict, TheCommonSrgbProfileIsLeftAlone) {
  const std::string path = std::string(PICTRIM_CORPUS) + "/jpeg/pillow/pil_sample_rgb.jpg";
  if (!fs::exists(path)) GTEST_SKIP() << "the test pictures are not in " << PICTRIM_CORPUS;
  const PictureMetadata m = MetadataOf(ReadBytes(path));
  // Without this the test could pass for nothing, since a picture with no profile is left
  // untouched too.
  ASSERT_FALSE(m.IccProfile.empty());
  EXPECT_STREQ(NameOf(VerdictOf(ConversionToSrgb(m.IccProfile, PictureColours::Rgb))), "untouched");
}

TEST(ProfileVerdict, OneTransformPerDistinctProfile) {
  const Bytes p3 = fixtures::DisplayP3Profile();
  const ProfileConversion first = ConversionToSrgb(p3, PictureColours::Rgb);
  // A separate copy of the bytes, so the shared transform has to be found by the profile's content
  // and not by its address.
  const ProfileConversion again = ConversionToSrgb(Bytes(p3), PictureColours::Rgb);
  ASSERT_TRUE(first.Conversion);
  EXPECT_EQ(first.Conversion.get(), again.Conversion.get());
  EXPECT_NE(ConversionToSrgb(fixtures::AdobeRgbProfile(), PictureColours::Rgb).Conversion.get(),
            first.Conversion.get());
}

// ---- what the conversions do ------------------------------------------------------

BitmapPtr PictureOf(std::initializer_list<std::array<uint8_t, 3>> bgrPixels) {
  // One row, three bytes a pixel in the order blue, green, red, which is also the order PixelAt
  // returns.
  BitmapPtr b = Bitmap::Create(static_cast<int32_t>(bgrPixels.size()), 1);
  b->SetEncoding(PixelEncoding::Rgb24);
  uint8_t* p = b->Row(0);
  for (const auto& px : bgrPixels) p[0] = px[0], p[1] = px[1], p[2] = px[2], p += 3;
  return b;
}

std::array<int, 3> PixelAt(Bitmap& b, int32_t x) {
  const uint8_t* p = b.Row(0) + 3 * x;
  return {p[0], p[1], p[2]};
}

// The same colour needs more extreme numbers in the smaller sRGB space: a muted red has its red
// raised and its green lowered. Equal samples must stay equal whatever the profile's white, D65 or
// D50.
TEST(Conversion, WideGamutColoursGetMoreSaturatedNumbersAndGreysStayGrey) {
  for (const Bytes& profile : {fixtures::DisplayP3Profile(), fixtures::AdobeRgbProfile(), fixtures::ProPhotoProfile()}) {
    const ProfileConversion c = ConversionToSrgb(profile, PictureColours::Rgb);
    // Stops here on a null conversion, which the next lines would dereference.
    ASSERT_TRUE(c.Conversion);
    // Blue, green, red: a muted red, then white, black and a mid grey.
    BitmapPtr b = PictureOf({{60, 80, 180}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}});
    c.Conversion->ConvertPicture(*b);
    const auto red = PixelAt(*b, 0);
    EXPECT_GT(red[2], 180) << "red grows";
    EXPECT_LT(red[1], 80) << "green falls";
    // Pixels 1 to 3 are the neutral ones; one level between channels is allowed for rounding.
    for (int32_t x = 1; x < 4; ++x) {
      const auto grey = PixelAt(*b, x);
      EXPECT_LE(std::abs(grey[0] - grey[1]), 1);
      EXPECT_LE(std::abs(grey[1] - grey[2]), 1);
    }
    EXPECT_GE(PixelAt(*b, 1)[1], 254);
    EXPECT_LE(PixelAt(*b, 2)[1], 1);
  }
}

TEST(Conversion, GreyPicturesReadTheirFirstSampleAndGetThreeEqualOnes) {
  const ProfileConversion c = ConversionToSrgb(fixtures::Grey22Profile(), PictureColours::Grey);
  ASSERT_TRUE(c.Conversion);
  BitmapPtr b = PictureOf({{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {255, 255, 255}});
  c.Conversion->ConvertPicture(*b);
  // For 64: (64 / 255)^2.2 is about 0.0478 of the light, which sRGB's curve writes as 0.242, or
  // 62. For 128 the light is 0.2195, giving 129. The ends stay where they are.
  const int expected[] = {0, 62, 129, 255};  // gamma 2.2 read back with sRGB's curve
  for (int32_t x = 0; x < 4; ++x) {
    const auto p = PixelAt(*b, x);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_NEAR(p[0], expected[x], 1) << "at " << x;
  }
}

TEST(Conversion, InksThroughTheCmykProfile) {
  const ProfileConversion c = ConversionToSrgb(fixtures::CmykProfile(), PictureColours::Cmyk);
  ASSERT_TRUE(c.Conversion);
  // No ink, full black, full cyan.
  const uint8_t inks[] = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0};
  uint8_t bgr[9] = {};
  // Inks come as four bytes a pixel, 0 for none and 255 for full, and leave as three, so 12 bytes
  // in give 9 out. The last argument counts pixels.
  c.Conversion->ConvertInks(inks, bgr, 3);
  EXPECT_GE(bgr[0] + bgr[1] + bgr[2], 3 * 250) << "paper is white";
  // A sum over three channels, so at most 36. The fixture's full black is 0, 0.03 and 0.06 in sRGB
  // numbers, about 0 + 8 + 15 = 23, which leaves room for rounding.
  EXPECT_LE(bgr[3] + bgr[4] + bgr[5], 3 * 12) << "black ink is black";
  // Bytes 6 to 8 are the third pixel: its blue, green and red.
  EXPECT_LT(bgr[8], 40) << "cyan has no red";
  EXPECT_GT(bgr[6], 200) << "cyan has blue";
}

// Several threads share a transform: each gets what one thread alone gets.
TEST(Conversion, ThreadsShareOneTransform) {
  const ProfileConversion c = ConversionToSrgb(fixtures::DisplayP3Profile(), PictureColours::Rgb);
  ASSERT_TRUE(c.Conversion);
  // Each call gives the same picture, so the results can be compared byte for byte. The pattern
  // wraps at 256 and runs over 4500 bytes, that is 1500 pixels, a row.
  auto picture = [] {
    BitmapPtr b = Bitmap::Create(1500, 700);
    b->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t y = 0; y < 700; ++y)
      for (int32_t x = 0; x < 4500; ++x) b->Row(y)[x] = uint8_t(x * 7 + y * 13);
    return b;
  };
  BitmapPtr alone = picture();
  // The reference is converted before any thread starts.
  c.Conversion->ConvertPicture(*alone);
  std::vector<BitmapPtr> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(picture());
  std::vector<std::thread> threads;
  // Each thread writes to a picture of its own and shares only the conversion. The lambda refers
  // to an element of the vector, which is complete by now and must not grow until the threads are
  // joined.
  for (BitmapPtr& p : pictures) threads.emplace_back([&] { c.Conversion->ConvertPicture(*p); });
  for (std::thread& t : threads) t.join();
  // Compared row by row over the pixel bytes alone, so any padding between rows has no say.
  for (BitmapPtr& p : pictures)
    for (int32_t y = 0; y < 700; ++y) ASSERT_EQ(std::memcmp(p->Row(y), alone->Row(y), 4500), 0) << "row " << y;
}

// The conversion of every one of the 2^24 colours, next to lcms2's own transform with the
// default settings (Pillow's): no channel more than 1 level apart.
std::vector<uint8_t> EveryColourThroughLcms(const Bytes& profile, cmsUInt32Number format, int32_t pixels) {
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The format says how the three input bytes are read; the output is always blue, green, red.
  cmsHTRANSFORM transform = cmsCreateTransform(in, format, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(in);
  cmsCloseProfile(srgb);
  std::vector<uint8_t> input(3 * static_cast<size_t>(pixels)), output(input.size());
  // The index is the colour: 0x123456 becomes blue 0x56, green 0x34, red 0x12. Counting to 2^24
  // meets each colour once.
  for (int32_t i = 0; i < pixels; ++i)
    input[3 * i] = uint8_t(i), input[3 * i + 1] = uint8_t(i >> 8), input[3 * i + 2] = uint8_t(i >> 16);
  // With no transform the output stays all zeros, and the comparison with it then fails.
  if (transform) cmsDoTransform(transform, input.data(), output.data(), static_cast<cmsUInt32Number>(pixels));
  if (transform) cmsDeleteTransform(transform);
  return output;
}

TEST(Conversion, EveryColourWithinOneLevelOfLcms) {
  struct Case {
    const char* Name;
    Bytes Profile;
    PictureColours Colours;
    int32_t Pixels;
  };
  const Case cases[] = {
      {"Display P3", fixtures::DisplayP3Profile(), PictureColours::Rgb, 1 << 24},
      {"Adobe RGB", fixtures::AdobeRgbProfile(), PictureColours::Rgb, 1 << 24},
      {"ProPhoto", fixtures::ProPhotoProfile(), PictureColours::Rgb, 1 << 24},
      {"grey 2.2", fixtures::Grey22Profile(), PictureColours::Grey, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool grey = c.Colours == PictureColours::Grey;
    // The grey format reads one byte and skips two, so lcms2 walks the same three-byte pixels and
    // takes the first as the grey level.
    const std::vector<uint8_t> expected =
        EveryColourThroughLcms(c.Profile, grey ? (COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2))
                                               : TYPE_BGR_8,
                               c.Pixels);
    const ProfileConversion conversion = ConversionToSrgb(c.Profile, c.Colours);
    ASSERT_TRUE(conversion.Conversion);
    // 2^24 colours make a picture of 4096 x 4096; the 256 greys make a single row. The width must
    // divide the pixel count, or the last pixels would have no row.
    const int32_t width = std::min<int32_t>(c.Pixels, 4096);
    BitmapPtr picture = Bitmap::Create(width, c.Pixels / width);
    picture->SetEncoding(PixelEncoding::Rgb24);
    for (int32_t i = 0; i < c.Pixels; ++i) {
      uint8_t* p = picture->Row(i / width) + 3 * (i % width);
      // A grey picture's three samples are equal.
      p[0] = uint8_t(i), p[1] = grey ? uint8_t(i) : uint8_t(i >> 8), p[2] = grey ? uint8_t(i) : uint8_t(i >> 16);
    }
    conversion.Conversion->ConvertPicture(*picture);
    int largest = 0;
    // Counts samples, not pixels. For 2^24 colours up to 16777 of the 50 million samples may
    // differ, and for grey none.
    int64_t apart = 0;
    for (int32_t i = 0; i < c.Pixels; ++i) {
      const uint8_t* p = picture->Row(i / width) + 3 * (i % width);
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(int(p[k]) - int(expected[3 * size_t(i) + k]));
        largest = std::max(largest, d);
        apart += d != 0;
      }
    }
    EXPECT_LE(largest, 1);
    // Grey goes through lcms2's own levels; the others differ only where lcms2's matrix,
    // made by another route, rounds the other way.
    EXPECT_LE(apart, grey ? 0 : c.Pixels / 1000) << "samples 1 level apart";
  }
}

// ---- the profiles files hold ------------------------------------------------------

TEST(ProfileInFile, FoundWholeOrFoundBroken) {
  using namespace fixtures;
  const Bytes p3 = DisplayP3Profile();
  std::vector<int> all;
  // Eighty chunks, because a segment holds at most 65519 bytes of profile: 4 MiB and one byte
  // split this way gives 52429 a chunk.
  for (int i = 1; i <= 80; ++i) all.push_back(i);
  struct Case {
    const char* Name;
    Bytes File;
    bool Whole, Broken;
  };
  // Whole and Broken are both false where the file has no profile, which keeps an absent profile
  // apart from a damaged one. The chunk beyond the count is numbered 3 of 2 and holds no data.
  const Case cases[] = {
      {"JPEG, one chunk", WithSegments(ColourJpeg(3), IccSegments(p3, 1, {1})), true, false},
      {"JPEG, chunks out of order", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {3, 1, 2})), true, false},
      {"JPEG, a chunk missing", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {1, 3})), false, true},
      {"JPEG, a chunk doubled", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {1, 2, 2, 3})), false, true},
      {"JPEG, a chunk beyond the count", WithSegments(ColourJpeg(3), IccSegments(p3, 2, {1, 2, 3})), false, true},
      {"JPEG, an empty profile", WithSegments(ColourJpeg(3), IccSegments({}, 1, {1})), false, true},
      {"JPEG, larger than 4 MiB", WithSegments(ColourJpeg(3), IccSegments(PaddedTo(p3, (size_t(4) << 20) + 1), 80, all)),
       false, true},
      {"JPEG, none", ColourJpeg(3), false, false},
      {"PNG", WithChunkAfterHeader(ColourPng(false), IccpChunk(p3)), true, false},
      {"PNG, a wrong CRC", WithChunkAfterHeader(ColourPng(false), IccpChunk(p3, true)), false, true},
      {"PNG, none", ColourPng(false), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const PictureMetadata m = MetadataOf(c.File);
    EXPECT_EQ(m.IccProfile == p3, c.Whole);
    EXPECT_EQ(m.IccProfileBroken, c.Broken);
    // A bad profile must not cost the picture: even the wrong CRC and the missing chunk leave it
    // decodable.
    EXPECT_NE(DecodePicture(c.File.data(), c.File.size()), nullptr) << "the picture stays readable";
  }
}

// ---- whole runs ---------------------------------------------------------------------

class ColourRun : public RunFixture {
 protected:
  // The output of `file` (written into src/ as `name`), the colours converted or not.
  Bytes Output(const std::string& name, const Bytes& file, bool convert) {
    const std::string source = In(Src, name);
    WriteBytes(source, std::string(file.begin(), file.end()));
    State.ConvertColours = convert;
    State.SilenceMode = true;
    // A fresh view, so that the outcomes and the log looked at afterwards belong to this run
    // alone.
    View = RecorderView();
    Run({source});
    EXPECT_EQ(View.Outcomes, std::vector<FileOutcome>{FileOutcome::Written});
    // Only the extension changes, so p3.jpg and p3.png both end in p3.bmp. The bytes are therefore
    // read straight after the run, before a later one writes over them.
    return ReadBytes(In(Out, name.substr(0, name.rfind('.')) + ".bmp"));
  }
  bool Noted() const {
    // The whole line must match, so a change to the message's wording has to be made here too.
    for (const std::string& line : View.Log)
      if (line == "note The colour profile cannot be used; the colours are kept as stored.") return true;
    return false;
  }
};

TEST_F(ColourRun, TaggedFilesConvertUntaggedAndSrgbOnesKeepTheirBytesBrokenOnesSaySo) {
  using namespace fixtures;
  const Bytes p3 = DisplayP3Profile();
  struct Case {
    const char* Name;
    Bytes File;
    Verdict Expected;
  };
  const Case cases[] = {
      {"p3.jpg", WithSegments(ColourJpeg(3), IccSegments(p3, 1, {1})), Verdict::Converted},
      {"p3.png", WithChunkAfterHeader(ColourPng(false), IccpChunk(p3)), Verdict::Converted},
      {"grey.jpg", WithSegments(ColourJpeg(1), IccSegments(Grey22Profile(), 1, {1})), Verdict::Converted},
      {"cmyk.jpg", WithSegments(ColourJpeg(4), IccSegments(CmykProfile(), 1, {1})), Verdict::Converted},
      {"untagged.jpg", ColourJpeg(3), Verdict::Untouched},
      {"srgb.png", WithChunkAfterHeader(ColourPng(false), IccpChunk(SrgbProfile())), Verdict::Untouched},
      {"missing.jpg", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {1, 3})), Verdict::Ignored},
      {"table.jpg", WithSegments(ColourJpeg(3), IccSegments(WithTagTablePastTheEnd(p3), 1, {1})), Verdict::Ignored},
      {"crc.png", WithChunkAfterHeader(ColourPng(false), IccpChunk(p3, true)), Verdict::Ignored},
  };
  // One zoom makes the picture smaller and one larger, so the colours are checked with both
  // directions of resizing.
  for (double zoom : {0.5, 1.5}) {
    State.Zoom = zoom;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " at zoom " + std::to_string(zoom));
      // The run without conversion is the reference for the second one. It must stay silent even
      // for a broken profile, as no profile is asked for.
      const Bytes stored = Output(c.Name, c.File, false);
      EXPECT_FALSE(Noted()) << "the stored numbers are asked for: nothing to say";
      const Bytes converted = Output(c.Name, c.File, true);
      ASSERT_EQ(converted.size(), stored.size());
      // Tested both ways: a converted file must differ from its reference, and an untouched or
      // ignored one must equal it in every byte. The note then tells those two apart, as it is
      // expected only for the ignored.
      EXPECT_EQ(converted != stored, c.Expected == Verdict::Converted);
      EXPECT_EQ(Noted(), c.Expected == Verdict::Ignored);
    }
  }
}

}  // namespace
