// HEIF and AVIF files (written by Debian's libheif and its encoders, see
// WriteHeifFixtures.cpp) through the program's decoder: sizes and pixels against
// heif-convert's, the transforms applied or kept, metadata and stated colours, the size
// rule before decoding, damaged and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <lcms2.h>
#include <libheif/heif.h>

#include "codecs/BitmapRowSink.h"
#include "codecs/ExifOrientation.h"
#include "codecs/HeifDecoder.h"
#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "codecs/Rgb24Raster.h"
#include "codecs/WrittenMetadata.h"
#include "convert/SourcePicture.h"
#include "image/Orientation.h"
#include "platform/ReadStream.h"
#include "tests/pipeline/RunFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pipelinetest::ReadBytes;

// The folder comes from the build as a macro. Fixture() adds the slash between it and a name.
const std::string Fixtures = PICTRIM_HEIF_FIXTURES;

// This is a macro because GTEST_SKIP returns from the function it stands in: inside a helper it
// would end the helper and the test would go on. The fixture writer writes list.txt last, so a
// list that is there means the pictures before it were written too.
#define SKIP_WITHOUT_FIXTURES()                                                                              \
  do {                                                                                                       \
    if (Fixtures.empty() || ReadBytes(Fixtures + "/list.txt").empty())                                     \
      GTEST_SKIP() << "no HEIF fixtures: the Windows build reads the host build's (PICTRIM_HOST_BUILD)"; \
  } while (0)

std::string Fixture(const std::string& name) { return Fixtures + "/" + name; }

// A line of list.txt. The size is the upright one: the 96 x 64 picture with a quarter turn is
// listed as "heic-irot90.heic 64 96 8 -".
struct Listed {
  std::string Name;
  int Width = 0, Height = 0, Bits = 0;
  std::string Colours;  // "-": none stated
};

// Fields are split at white space, so names cannot hold spaces. Reading stops at the end or at the
// first line that does not parse, which shortens the list without an error; the test that walks
// the list therefore checks its length first.
std::vector<Listed> List() {
  const Bytes text = ReadBytes(Fixture("list.txt"));
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::vector<Listed> list;
  Listed l;
  while (lines >> l.Name >> l.Width >> l.Height >> l.Bits >> l.Colours) list.push_back(l);
  return list;
}

// A PPM reference: width, height and RGB rows.
struct Reference {
  // Both sides stay 0 for a file that ReadPpm refuses, so the caller's size check fails before any
  // pixel is read.
  int Width = 0, Height = 0;
  Bytes Rgb;
};

// Accepts just the form that the fixture writer makes: P6, a top value of 255, and no bytes
// missing or left over.
Reference ReadPpm(const std::string& path) {
  const Bytes file = ReadBytes(path);
  // The first 32 bytes are enough for the header, so the pixels are not copied into the text
  // stream.
  std::istringstream head(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 32)));
  std::string magic;
  int top = 0;
  Reference r;
  head >> magic >> r.Width >> r.Height >> top;
  // One white-space byte parts the header from the pixels. For "P6 96 64 255" with its line
  // breaks, the position after 255 is 12 and the pixels start at 13, so a 96 x 64 file must have
  // 13 + 18432 = 18445 bytes.
  const size_t start = static_cast<size_t>(head.tellg()) + 1;
  if (magic != "P6" || top != 255 || file.size() != start + size_t(r.Width) * size_t(r.Height) * 3) return Reference{};
  r.Rgb.assign(file.begin() + static_cast<long>(start), file.end());
  return r;
}

// The largest difference of a channel between the picture and the reference, and where.
int LargestDifference(Bitmap& picture, const Reference& reference, std::string& where) {
  // The reference must be at least as large as the picture, since its index is not checked.
  // Callers compare the sizes first or build the reference from a picture of the same size.
  int largest = 0;
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < picture.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        // For x = 1 and red (c = 0) this reads byte 5 of the row, while the reference, red first,
        // has that sample at byte 3 of its row.
        const int ours = row[3 * x + 2 - c];  // blue, green, red
        const int theirs = reference.Rgb[(size_t(y) * size_t(reference.Width) + size_t(x)) * 3 + size_t(c)];
        // Strictly greater, so the place kept is the first with the largest difference, going row
        // by row from the top. If nothing differs, the caller's text is left as it was.
        if (std::abs(ours - theirs) > largest) {
          largest = std::abs(ours - theirs);
          where = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c);
        }
      }
  }
  return largest;
}

// Both pictures must hold 3 bytes a pixel. Sizes are compared first because the rows of both are
// read to the width of the first, and only the pixel bytes of a row count.
bool SamePixels(Bitmap& a, Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    if (!std::equal(a.Row(y), a.Row(y) + 3 * a.Width(), b.Row(y))) return false;
  return true;
}

// Null means that the decoder refused the file. A picture is brought to 24 bits because the
// comparisons here index 3 bytes a pixel. With applyTransforms false the stored pixels come back,
// without the turns and mirrors of the boxes.
BitmapPtr Decode(const Bytes& file, bool applyTransforms = true) {
  BitmapPtr picture = DecodePicture(file.data(), file.size(), nullptr, applyTransforms);
  if (picture) picture->SetEncoding(PixelEncoding::Rgb24);
  return picture;
}

// The picture's colours converted from the profile to sRGB by lcms2 itself (its
// unoptimised pipeline), 8 bits in and out.
bool ConvertedByLcms(Bitmap& picture, const std::string& profileFile) {
  // The picture is changed in place, so a caller that still needs its stored colours must use them
  // before this call. False means that a profile or the transform could not be made, and then the
  // pixels are untouched.
  const Bytes bytes = ReadBytes(profileFile);
  cmsHPROFILE from = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Without NOOPTIMIZE lcms2 may swap the profile's steps for quicker precalculated ones, whose
  // rounding would eat into the small tolerance of the comparison. BGR matches the byte order of
  // the rows.
  cmsHTRANSFORM transform = from && srgb ? cmsCreateTransform(from, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                                              cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)
                                         : nullptr;
  if (transform) {
    for (int32_t y = 0; y < picture.Height(); ++y)
      cmsDoTransform(transform, picture.Row(y), picture.Row(y), static_cast<cmsUInt32Number>(picture.Width()));
    // The transform goes before the profiles it was made from. The return below asks only whether
    // it had been made.
    cmsDeleteTransform(transform);
  }
  if (from) cmsCloseProfile(from);
  if (srgb) cmsCloseProfile(srgb);
  return transform != nullptr;
}

// Copies the pixels with red first, so that LargestDifference can compare two decoded pictures as
// well as a picture and a file.
Reference ReferenceOf(Bitmap& picture) {
  Reference r{picture.Width(), picture.Height(), {}};
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x)
      for (int c = 2; c >= 0; --c) r.Rgb.push_back(picture.Row(y)[3 * x + c]);
  return r;
}

TEST(HeifFixtures, EveryFormDecodesUprightWithinALevelOfHeifConvert) {
  SKIP_WITHOUT_FIXTURES();
  const std::vector<Listed> list = List();
  ASSERT_GE(list.size(), 21u);
  ProcessState state;
  state.ZoomMode = true;
  state.Zoom = 1;
  ProcessState stored;
  stored.ZoomMode = true;
  stored.Zoom = 1;
  stored.ConvertColours = false;
  for (const Listed& l : list) {
    SCOPED_TRACE(l.Name);
    const Reference reference = ReadPpm(Fixture(l.Name + ".ppm"));
    ASSERT_EQ(reference.Width, l.Width);
    ASSERT_EQ(reference.Height, l.Height);
    // The size rule's size, before decoding, is the one decoded.
    const DeclaredConversion declared = ReadDeclaredConversion(Fixture(l.Name), state);
    EXPECT_TRUE(declared.Declared && declared.Fits);
    EXPECT_EQ(declared.Width, l.Width);
    EXPECT_EQ(declared.Height, l.Height);
    // A grid in rows is turned by the resize; other pictures by their decoder.
    MemoryStream header(ReadBytes(Fixture(l.Name)));
    PictureHeader read;
    ASSERT_TRUE(ReadPictureHeader(header, read));
    if (!read.HeifRows) {
      EXPECT_EQ(declared.Orientation, 1);
    }
    EXPECT_EQ(declared.Rows, read.HeifRows);
    SourcePicture source = LoadSourcePicture(Fixture(l.Name), stored);
    ASSERT_EQ(source.Refusal, FileOutcome::Written);
    ASSERT_TRUE(source.Picture);
    ASSERT_EQ(source.Picture->Width(), l.Width);
    ASSERT_EQ(source.Picture->Height(), l.Height);
    std::string where;
    EXPECT_LE(LargestDifference(*source.Picture, reference, where), 1) << where;

    // Pictures with stated colours are converted to sRGB as lcms2 converts them from their
    // profile (two roundings at 8 bits, lcms2's and ours, may part by one more); the
    // others are not converted.
    SourcePicture converted = LoadSourcePicture(Fixture(l.Name), state);
    ASSERT_TRUE(converted.Picture);
    ASSERT_EQ(converted.Colours != nullptr, l.Colours != "-");
    if (!converted.Colours) continue;
    converted.Colours->ConvertPicture(*converted.Picture);
    ASSERT_TRUE(ConvertedByLcms(*source.Picture, Fixture(l.Colours)));
    EXPECT_LE(LargestDifference(*converted.Picture, ReferenceOf(*source.Picture), where), 2) << where;
  }
}

TEST(HeifFixtures, HeaderGivesTheStoredSizeTheTransformedSizeAndTheDepth) {
  SKIP_WITHOUT_FIXTURES();
  struct Case {
    const char* Name;
    int64_t Width, Height, TransformedWidth, TransformedHeight;
    int Bits;
  };
  const Case cases[] = {
      {"heic-420-8.heic", 96, 64, 96, 64, 8},       {"heic-444-10.heic", 96, 64, 96, 64, 10},
      {"heic-irot90.heic", 96, 64, 64, 96, 8},      {"heic-irot270.heic", 96, 64, 64, 96, 8},
      {"heic-irot90-imir0.heic", 96, 64, 64, 96, 8}, {"heic-imir1.heic", 96, 64, 96, 64, 8},
      {"heic-clap.heic", 96, 64, 91, 59, 8},    {"heic-grid.heic", 176, 120, 176, 120, 8},
      {"avif-10.avif", 96, 64, 96, 64, 10},         {"camera-422-10.hif", 96, 64, 96, 64, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryStream stream(ReadBytes(Fixture(c.Name)));
    ASSERT_TRUE(stream.Seek(0));
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(stream, header));
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_EQ(header.Format, PictureFormat::Heif);
    const bool grid = std::string(c.Name) == "heic-grid.heic";
    // A grid in rows gives its stored rows, which no transform turns.
    EXPECT_EQ(header.HeifRows, grid);
    EXPECT_EQ(header.Orientation, 1);
    EXPECT_EQ(header.TransformedWidth, grid ? 0 : c.TransformedWidth);
    EXPECT_EQ(header.TransformedHeight, grid ? 0 : c.TransformedHeight);
    EXPECT_EQ(header.HeifBitDepth, c.Bits);
    EXPECT_EQ(header.Width, c.Width);
    EXPECT_EQ(header.Height, c.Height);
    // The grid's tiles, for the memory its decoding holds; none for a single picture.
    EXPECT_EQ(header.HeifTileWidth, grid ? 64 : 0);
    EXPECT_EQ(header.HeifTileHeight, grid ? 64 : 0);
  }
}

// --no-orient keeps the stored pixels: the transforms are not applied, and the stored
// picture turned as the boxes say is the picture decoded with them.
TEST(HeifFixtures, StoredPixelsTurnedByTheBoxesAreThePictureWithTransforms) {
  SKIP_WITHOUT_FIXTURES();
  // irot turns counter-clockwise; imir's axis 0 is libheif's vertical one, which flips
  // top and bottom.
  const std::pair<const char*, int> cases[] = {{"heic-irot90.heic", 8},  {"heic-irot180.heic", 3},
                                               {"heic-irot270.heic", 6}, {"heic-imir0.heic", 4},
                                               {"heic-imir1.heic", 2},   {"heic-irot90-imir0.heic", 5}};
  const Bytes plain = ReadBytes(Fixture("heic-420-8.heic"));
  BitmapPtr unturned = Decode(plain);
  ASSERT_TRUE(unturned);
  // The number beside a name is the EXIF orientation with the same effect. For irot90-imir0, the
  // counter-clockwise turn takes pixel (x, y) of the 96 x 64 picture to (y, 95 - x), and flipping
  // the 96 rows then gives (y, x): a transposition, orientation 5.
  for (const auto& [name, orientation] : cases) {
    SCOPED_TRACE(name);
    const Bytes file = ReadBytes(Fixture(name));
    BitmapPtr applied = Decode(file), stored = Decode(file, false);
    ASSERT_TRUE(applied && stored);
    EXPECT_EQ(stored->Width(), 96);
    EXPECT_EQ(stored->Height(), 64);
    // The same picture was encoded for every one: stored, it is the untransformed one.
    EXPECT_TRUE(SamePixels(*stored, *unturned));
    // The turn changes the stored picture itself, so the checks of its stored size and pixels come
    // before it. The comparison after it is exact: both pictures come from the same coded data and
    // a turn only moves pixels.
    ASSERT_TRUE(TurnUpright(stored, orientation));
    EXPECT_TRUE(SamePixels(*stored, *applied));

    ProcessState keep;
    keep.ZoomMode = true;
    keep.Zoom = 1;
    // The same must hold through the program's own loading: with orientation off, both the
    // declared size and the picture are the stored ones.
    keep.ApplyOrientation = false;
    const DeclaredConversion declared = ReadDeclaredConversion(Fixture(name), keep);
    EXPECT_EQ(declared.Width, 96);
    EXPECT_EQ(declared.Height, 64);
    SourcePicture source = LoadSourcePicture(Fixture(name), keep);
    ASSERT_TRUE(source.Picture);
    EXPECT_TRUE(SamePixels(*source.Picture, *unturned));
  }
}

TEST(HeifFixtures, ExifIsNotAppliedAgainAndIsCarriedUprightWithTheXmp) {
  SKIP_WITHOUT_FIXTURES();
  ProcessState state;
  state.ZoomMode = true;
  state.Zoom = 1;
  state.Format = OutputFormat::Jpeg;
  MemoryStream stream(ReadBytes(Fixture("heic-exif-xmp.heic")));
  PictureHeader header;
  PictureMetadata metadata;
  ASSERT_TRUE(ReadPictureHeader(stream, header, &metadata));
  // The item's block says 6 (a quarter turn); the file has no irot, and is shown as stored.
  ASSERT_GE(metadata.Exif.size(), 8u);
  // The length 4 is given because the text has a zero byte in it. The block must start at its TIFF
  // header, with nothing before it.
  EXPECT_EQ(std::string(metadata.Exif.begin(), metadata.Exif.begin() + 4), std::string("MM\0*", 4));
  EXPECT_EQ(ExifOrientation(metadata.Exif.data(), metadata.Exif.size()), 6);
  // In a HEIF file the boxes decide how the picture is turned. The header must therefore say 1
  // although the Exif block says 6, or the picture would be turned by a value that does not apply.
  EXPECT_EQ(header.Orientation, 1);
  const std::string xmp(metadata.Xmp.begin(), metadata.Xmp.end());
  // rfind from position 0 asks whether the packet starts with this text.
  EXPECT_EQ(xmp.rfind("<x:xmpmeta", 0), 0u) << xmp;
  EXPECT_NE(xmp.find("image/heic"), std::string::npos);

  SourcePicture source = LoadSourcePicture(Fixture("heic-exif-xmp.heic"), state);
  ASSERT_TRUE(source.Picture);
  // Had the 6 been applied, the sides would be 64 x 96.
  EXPECT_EQ(source.Picture->Width(), 96);
  EXPECT_EQ(source.Picture->Height(), 64);
  EXPECT_EQ(source.Metadata.Exif, metadata.Exif);
  EXPECT_EQ(source.Metadata.Xmp, metadata.Xmp);
  // What a written file carries: the block says 1, the packet is kept.
  const WrittenBlocks written = BlocksForWrittenPicture(source.Metadata, 96, 64, BlockRules{});
  ASSERT_FALSE(written.Exif.empty());
  // The written pixels are upright, so a 6 left in the block would make a viewer turn them once
  // more.
  EXPECT_EQ(ExifOrientation(written.Exif.data(), written.Exif.size()), 1);
  EXPECT_NE(std::string(written.Xmp.begin(), written.Xmp.end()).find("image/heic"), std::string::npos);
  // Both files were encoded from the same picture with the same settings, so equal pixels show
  // that neither the Exif block nor the packet changed the decoding.
  BitmapPtr plain = Decode(ReadBytes(Fixture("heic-420-8.heic")));
  EXPECT_TRUE(SamePixels(*source.Picture, *plain));
}

// Each file is loaded twice: once to convert its colours to sRGB, once to keep them as stored with
// a profile.
TEST(HeifFixtures, StatedColoursChooseTheConversionAndHdrIsSaid) {
  SKIP_WITHOUT_FIXTURES();
  struct Case {
    const char* Name;
    bool Converted, Hdr;
  };
  const Case cases[] = {
      {"heic-420-8.heic", false, false},  // libheif's default nclx: BT.709 primaries, sRGB's curve
      {"heic-nclx-p3.heic", true, false},
      {"heic-icc.heic", true, false},
      {"heic-nclx-pq.heic", true, true},
      {"avif-8.avif", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The state is made anew for each case, because the second load changes it.
    ProcessState state;
    state.ZoomMode = true;
    state.Zoom = 1;
    SourcePicture source = LoadSourcePicture(Fixture(c.Name), state);
    ASSERT_TRUE(source.Picture);
    EXPECT_EQ(source.Colours != nullptr, c.Converted);
    EXPECT_EQ(source.Hdr, c.Hdr);
    EXPECT_FALSE(source.ProfileIgnored);
    // Kept as stored for a PNG with its profile: the nclx's made into one.
    state.Format = OutputFormat::Png;
    // With conversion off and the profile kept, a profile must come with exactly the files that
    // were converted before. Two of these, the p3 and pq ones, have no embedded profile, so theirs
    // has to be built from the nclx values.
    state.ConvertColours = false;
    state.KeepProfile = true;
    source = LoadSourcePicture(Fixture(c.Name), state);
    ASSERT_TRUE(source.Picture);
    EXPECT_FALSE(source.Colours);
    EXPECT_EQ(!source.Metadata.IccProfile.empty(), c.Converted);
  }
}

class HeifRun : public pipelinetest::RunFixture {};

// The whole run, with one HDR picture and one ordinary one side by side.
TEST_F(HeifRun, HdrPictureGetsItsLineAndIsWritten) {
  SKIP_WITHOUT_FIXTURES();
  const std::string hdr = In(Src, "pq.heic"), plain = In(Src, "plain.avif");
  pipelinetest::fs::copy_file(Fixture("heic-nclx-pq.heic"), hdr);
  pipelinetest::fs::copy_file(Fixture("avif-8.avif"), plain);
  State.SilenceMode = true;
  Run({hdr, plain});
  EXPECT_EQ(View.Outcomes, (std::vector<FileOutcome>{FileOutcome::Written, FileOutcome::Written}));
  // Exactly one note for two files: the HDR picture gets it, the ordinary one does not, and the
  // note does not keep the picture from being written.
  EXPECT_EQ(std::count(View.Log.begin(), View.Log.end(), "note an HDR picture, converted as if it were SDR"), 1);
  // The sources are 96 x 64, so both come out at half of each side.
  EXPECT_EQ(pipelinetest::BmpSize(In(Out, "pq.bmp")), "48x32");
  EXPECT_EQ(pipelinetest::BmpSize(In(Out, "plain.bmp")), "48x32");
}

// ---- grids in rows of tiles -------------------------------------------------------------

BitmapPtr GridRows(const Bytes& file, bool keepAlpha) {
  MemoryStream stream(file);
  BitmapRowSink sink;
  if (!DecodeHeifRows(stream, sink, keepAlpha)) return nullptr;
  return sink.Take();
}

bool SamePicture(Bitmap& a, Bitmap& b) { return SamePixels(a, b) && a.Alpha == b.Alpha; }

// An 8-bit grid's stored tiles as libheif decodes each to RGBA, put together.
BitmapPtr TilesPutTogether(const Bytes& file) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->ignore_transformations = 1;
  heif_image_tiling tiling{};
  BitmapPtr picture;
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &image).code == heif_error_Ok &&
      heif_image_handle_get_image_tiling(image, 0, &tiling).code == heif_error_Ok) {
    picture = MakeRgb24Bitmap(tiling.image_width, tiling.image_height);
    if (picture && !picture->MakeAlpha(255)) picture.reset();
    for (uint32_t ty = 0; ty * tiling.tile_height < tiling.image_height && picture; ++ty)
      for (uint32_t tx = 0; tx * tiling.tile_width < tiling.image_width && picture; ++tx) {
        heif_image* tile = nullptr;
        if (heif_image_handle_decode_image_tile(image, &tile, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                                options, tx, ty).code != heif_error_Ok) {
          picture.reset();
          break;
        }
        int stride = 0;
        const uint8_t* rows = heif_image_get_plane_readonly(tile, heif_channel_interleaved, &stride);
        for (uint32_t y = 0; y < tiling.tile_height && ty * tiling.tile_height + y < tiling.image_height; ++y)
          for (uint32_t x = 0; x < tiling.tile_width && tx * tiling.tile_width + x < tiling.image_width; ++x) {
            const uint8_t* rgba = rows + size_t(y) * size_t(stride) + 4 * x;
            const int32_t px = int32_t(tx * tiling.tile_width + x), py = int32_t(ty * tiling.tile_height + y);
            uint8_t* at = picture->Row(py) + 3 * px;
            at[0] = rgba[2], at[1] = rgba[1], at[2] = rgba[0];
            picture->AlphaRow(py)[px] = rgba[3];
          }
        heif_image_release(tile);
      }
  }
  heif_decoding_options_free(options);
  if (image) heif_image_handle_release(image);
  heif_context_free(context);
  return picture;
}

// The rows of tiles, as stored, are libheif's whole grid without its transforms, and turned
// by the header's orientation, the grid with them; with alpha dropped, and kept where it
// has alpha. The whole-picture decode is the rows'.
void ExpectRowsAreTheWholeGrid(const Bytes& file, const PictureHeader& header) {
  for (bool keepAlpha : {false, true}) {
    if (keepAlpha && !header.HeifAlpha) continue;
    SCOPED_TRACE(keepAlpha ? "alpha kept" : "alpha dropped");
    BitmapPtr rows = GridRows(file, keepAlpha);
    BitmapPtr stored = DecodeHeifImage(file.data(), file.size(), false, keepAlpha);
    BitmapPtr applied = DecodeHeifImage(file.data(), file.size(), true, keepAlpha);
    BitmapPtr whole = DecodeHeif(file.data(), file.size(), true, keepAlpha);
    ASSERT_TRUE(rows && stored && applied && whole);
    EXPECT_EQ(rows->Width(), header.Width);
    EXPECT_EQ(rows->Height(), header.Height);
    EXPECT_TRUE(SamePicture(*rows, *stored));
    EXPECT_TRUE(SamePicture(*whole, *rows));
    ASSERT_TRUE(TurnUpright(rows, header.Orientation));
    EXPECT_TRUE(SamePicture(*rows, *applied));
  }
}

TEST(HeifGridRows, TilesInRowsGiveTheWholeGridsBytes) {
  SKIP_WITHOUT_FIXTURES();
  struct Case {
    const char* Name;
    bool Rows;
    // How the boxes turn the stored grid, as Exif says it.
    int Orientation;
  };
  const Case cases[] = {
      {"heic-grid.heic", true, 1},
      {"grid-420-10.heic", true, 1},
      {"grid-444-8.heic", true, 1},
      {"grid-444-10.heic", true, 1},
      {"grid-422-10.heic", true, 1},
      {"grid-avif-422-8.avif", true, 1},
      {"grid-avif-422-10.avif", true, 1},
      {"grid-odd-sides.heic", true, 1},
      {"grid-nclx-p3.heic", true, 1},
      {"grid-alpha.heic", true, 1},
      {"grid-premultiplied.heic", true, 1},
      {"grid-alpha-10.heic", true, 1},
      {"grid-irot90.heic", true, 8},
      {"grid-irot180.heic", true, 3},
      {"grid-irot270.heic", true, 6},
      {"grid-imir0.heic", true, 4},
      {"grid-imir1.heic", true, 2},
      {"grid-irot90-imir1.heic", true, 7},
      {"grid-imir1-irot90.heic", true, 5},
      {"grid-422-irot180-imir0.heic", true, 2},
      {"grid-444-irot270-imir1.heic", true, 5},
      {"memory-grid.heic", true, 1},
      {"memory-grid-10.heic", true, 8},
      {"memory-grid.avif", true, 1},
      {"memory-grid-alpha.heic", true, 1},
      // Decoded whole: libheif puts odd tiles' chroma planes together at half samples,
      // interpolates the colours of 4:2:2 turned by a quarter and of subsampled odd sides
      // turned, turns the colours but not the alpha, crops.
      {"grid-odd-tiles.avif", false, 1},
      {"grid-422-irot90.heic", false, 8},
      {"grid-odd-irot90.heic", false, 8},
      {"grid-alpha-imir1.heic", false, 2},
      {"grid-clap.heic", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = ReadBytes(Fixture(c.Name));
    MemoryStream stream(file);
    PictureHeader header;
    ASSERT_TRUE(ReadPictureHeader(stream, header));
    EXPECT_GT(header.HeifTileWidth, 0);
    EXPECT_EQ(header.HeifRows, c.Rows);
    if (c.Rows) {
      EXPECT_EQ(header.Orientation, c.Orientation);
      ExpectRowsAreTheWholeGrid(file, header);
      continue;
    }
    EXPECT_EQ(header.Orientation, 1);
    EXPECT_FALSE(GridRows(file, true));
    // Why: its tiles as libheif decodes each, put together and turned as the boxes say, are
    // not libheif's grid with its transforms.
    BitmapPtr tiles = TilesPutTogether(file);
    BitmapPtr applied = DecodeHeifImage(file.data(), file.size(), true, true);
    BitmapPtr whole = DecodeHeif(file.data(), file.size(), true, true);
    ASSERT_TRUE(tiles && applied && whole);
    EXPECT_TRUE(SamePicture(*whole, *applied));
    // The same bytes every time, also where libheif's tile threads would put odd tiles'
    // chroma together in any order.
    for (int again = 0; again < 8; ++again) {
      BitmapPtr next = DecodeHeifImage(file.data(), file.size(), true, true);
      ASSERT_TRUE(next);
      EXPECT_TRUE(SamePicture(*next, *applied)) << "decode " << again;
    }
    ASSERT_TRUE(TurnUpright(tiles, c.Orientation));
    EXPECT_FALSE(SamePicture(*tiles, *applied));
  }
}

// Every grid of libheif's own test and fuzzing pictures that comes in rows gives the whole
// grid's bytes; the others give no rows (and do not crash).
TEST(HeifGridRows, LibraryCorpusGridsInRowsGiveTheWholeGridsBytes) {
  const std::string corpus = PICTRIM_HEIF_LIBRARY_CORPUS;
  if (corpus.empty()) GTEST_SKIP() << "libheif's test pictures could not be had";
  int files = 0, grids = 0, inRows = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const Bytes file = ReadBytes(entry.path().string());
    ++files;
    MemoryStream stream(file);
    PictureHeader header;
    const bool read = ReadPictureHeader(stream, header) && header.Format == PictureFormat::Heif;
    if (read && header.HeifTileWidth > 0) ++grids;
    SCOPED_TRACE(entry.path().filename().string());
    if (read && header.HeifRows) {
      ++inRows;
      ExpectRowsAreTheWholeGrid(file, header);
    } else {
      EXPECT_FALSE(GridRows(file, true));
    }
  }
  std::printf("libheif's pictures: %d files, %d tiled, %d grids in rows\n", files, grids, inRows);
  EXPECT_GT(files, 100);
}

TEST(HeifFormat, FileTypeBoxWithAHeifBrandIsHeif) {
  // Builds the start of a file: length, "ftyp", major brand, 4 zero bytes of minor version, then
  // the compatible brands. Two compatible brands give a length of 24. A size other than 0 changes
  // only the stated length, not the bytes that follow.
  auto ftyp = [](const char* major, std::vector<const char*> compatible, uint32_t size = 0) {
    Bytes b(8, 0);
    const uint32_t length = size ? size : uint32_t(16 + 4 * compatible.size());
    b[0] = uint8_t(length >> 24), b[1] = uint8_t(length >> 16), b[2] = uint8_t(length >> 8), b[3] = uint8_t(length);
    std::copy_n("ftyp", 4, b.begin() + 4);
    b.insert(b.end(), major, major + 4);
    b.insert(b.end(), 4, 0);
    for (const char* brand : compatible) b.insert(b.end(), brand, brand + 4);
    return b;
  };
  struct Case {
    const char* Name;
    Bytes Start;
    PictureFormat Format;
  };
  // Twelve brands of 4 bytes after the 16 bytes before them put "heic" at byte 64. In the case
  // with a stated length of 20 it starts at byte 20, just past the box's end, and must not count
  // there either.
  std::vector<const char*> late(12, "isom");
  late.push_back("heic");
  const Case cases[] = {
      {"an iPhone's", ftyp("heic", {"mif1", "heic"}), PictureFormat::Heif},
      {"a camera's 10-bit", ftyp("heix", {"mif1", "heix"}), PictureFormat::Heif},
      {"an AVIF", ftyp("avif", {"avif", "mif1", "miaf", "MA1A"}), PictureFormat::Heif},
      {"an AVIF sequence", ftyp("avis", {"avis", "msf1"}), PictureFormat::Heif},
      {"a brand only among the compatible", ftyp("isom", {"mp41", "mif1"}), PictureFormat::Heif},
      {"an MP4 video", ftyp("isom", {"isom", "iso2", "avc1", "mp41"}), PictureFormat::Unknown},
      {"a QuickTime movie", ftyp("qt  ", {"qt  "}), PictureFormat::Unknown},
      {"a brand beyond the box's end", ftyp("isom", {"mp41", "heic"}, 20), PictureFormat::Unknown},
      {"a box too small for its brands", ftyp("heic", {}, 12), PictureFormat::Unknown},
      {"a brand beyond the bytes looked at", ftyp("isom", late), PictureFormat::Unknown},
      {"no file type box", [] { Bytes b(32, 0); std::copy_n("moovheic", 8, b.begin() + 4); return b; }(),
       PictureFormat::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(FormatOf(c.Start.data(), c.Start.size())), static_cast<int>(c.Format)) << c.Name;
}

// ---- damaged and hostile files ------------------------------------------------------------

// Offset of the first `type` box content at or after `from` (the 4 bytes after the type).
size_t Find(const Bytes& file, const char* type, size_t from = 0) {
  // This looks at every byte position and does not follow the box structure, so the four letters
  // match wherever they stand. A match returns at least 4, which leaves 0 free for "not found",
  // and passing a result back as `from` finds the next one.
  for (size_t i = from; i + 4 <= file.size(); ++i)
    if (std::equal(type, type + 4, file.begin() + static_cast<long>(i))) return i + 4;
  return 0;
}

// Overwrites 4 bytes in place, highest first, and does not grow the file: 30000 becomes 00 00 75
// 30.
void Put32(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

TEST(HeifHostile, CutFilesGiveNoPictureOrTheWholeOne) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"heic-420-8.heic", "heic-grid.heic", "avif-10.avif", "heic-exif-xmp.heic"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadBytes(Fixture(name));
    BitmapPtr whole = Decode(file);
    ASSERT_TRUE(whole);
    // The step is one byte below a length of 40 and then grows by about a fortieth: 2 at 40, 101
    // at 4000. The boxes at the start are cut densely, while the long coded data takes few
    // decodes.
    for (size_t length = 0; length < file.size(); length += 1 + length / 40) {
      const Bytes cut(file.begin(), file.begin() + static_cast<long>(length));
      MemoryStream stream(cut);
      PictureHeader header;
      PictureMetadata metadata;
      // The result is not checked, as a cut file may or may not still have a readable header. What
      // counts is that the read ends and puts the stream back.
      ReadPictureHeader(stream, header, &metadata);
      EXPECT_EQ(stream.Position(), 0u);
      // The coded data ends early: libheif refuses the picture rather than show part of
      // it. Only a cut after the picture's data (in the metadata items) leaves it whole.
      BitmapPtr picture = Decode(cut);
      if (picture) {
        EXPECT_TRUE(SamePixels(*picture, *whole)) << "cut at " << length;
      }
      // A cut in the first half takes away coded data, so here even a whole picture would be
      // wrong.
      if (length < file.size() / 2) {
        EXPECT_FALSE(picture) << "cut at " << length;
      }
    }
  }
}

TEST(HeifHostile, PatchedBytesNeverCrashAndPicturesHaveTheirDeclaredSize) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"heic-grid.heic", "heic-irot90.heic", "heic-icc.heic"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadBytes(Fixture(name));
    const size_t mdat = Find(file, "mdat");
    ASSERT_GT(mdat, 0u);
    // Every byte of the boxes before the coded data, set to values that break counts,
    // sizes and indexes.
    for (size_t at = 0; at < mdat; ++at)
      for (uint8_t value : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x7F), uint8_t(0xFF)}) {
        Bytes patched = file;
        if (patched[at] == value) continue;
        patched[at] = value;
        MemoryStream stream(patched);
        PictureHeader header;
        PictureMetadata metadata;
        const bool declared = ReadPictureHeader(stream, header, &metadata);
        BitmapPtr picture = DecodePicture(patched.data(), patched.size());
        if (!picture) continue;
        ASSERT_TRUE(declared) << "byte " << at << " = " << int(value);
        // Turned by the decoder, or stored (a grid in rows, turned by its orientation).
        const bool transformed = header.TransformedWidth > 0;
        EXPECT_EQ(picture->Width(), transformed ? header.TransformedWidth : header.Width) << "byte " << at << " = " << int(value);
        EXPECT_EQ(picture->Height(), transformed ? header.TransformedHeight : header.Height) << "byte " << at << " = " << int(value);
      }
  }
}

TEST(HeifHostile, HugeDeclaredSizeIsRefusedBeforeDecoding) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* name : {"heic-420-8.heic", "heic-grid.heic"}) {
    SCOPED_TRACE(name);
    Bytes file = ReadBytes(Fixture(name));
    // Every ispe (the grid file: the tiles and the grid), within the 32768 x 32768 that
    // libheif itself refuses as it reads the boxes, beyond the raster budget.
    for (size_t at = Find(file, "ispe"); at; at = Find(file, "ispe", at)) {
      // After the type come 4 bytes of version and flags, then the width and the height.
      Put32(file, at + 4, 30000);
      Put32(file, at + 8, 30000);
    }
    const std::string path = std::string("huge-") + name;  // in the test's working folder
    pipelinetest::WriteBytes(path, std::string(file.begin(), file.end()));
    ProcessState state;
    state.ZoomMode = true;
    // Halving the output does not help: the declared width is still 30000, and 30000 x 30000
    // pixels at 3 bytes are 2.7 GB to decode.
    state.Zoom = 0.5;
    const DeclaredConversion declared = ReadDeclaredConversion(path, state);
    EXPECT_TRUE(declared.Declared);
    EXPECT_EQ(declared.Width, 30000);
    EXPECT_FALSE(declared.Fits);
    const SourcePicture source = LoadSourcePicture(path, state);
    EXPECT_EQ(source.Refusal, FileOutcome::TooLarge);
    EXPECT_FALSE(source.Picture);
    // The decoder must refuse the file by itself as well, when called without the size rule before
    // it.
    EXPECT_FALSE(DecodePicture(file.data(), file.size()));
    // The checks above are EXPECTs, which let the test go on after a failure, so the file is
    // removed in that case too.
    std::remove(path.c_str());
  }
}

TEST(HeifMemory, PeakCountsTheDeepPlanesAndTheFile) {
  PictureHeader header;
  header.Format = PictureFormat::Heif;
  header.Width = header.TransformedWidth = 4032;
  header.Height = header.TransformedHeight = 3024;
  header.HeifBitDepth = 8;
  // The ull suffix makes the product, 12192768, a 64-bit one, as are the sums below.
  const uint64_t pixels = 4032ull * 3024;
  const uint64_t eight = LoadPeakBytes(header, 2000000, false);
  header.HeifBitDepth = 10;
  const uint64_t ten = LoadPeakBytes(header, 2000000, false);
  // Two rasters of three samples a pixel at their depth, and the file.
  EXPECT_GE(eight, 2000000 + pixels * 3 * 2);
  // Samples of 10 bits take 2 bytes, so a pixel takes 6. The least peak is 2000000 + 146313216
  // bytes, against 2000000 + 73156608 at 8 bits. These are lower bounds; the estimate may count
  // more.
  EXPECT_GE(ten, 2000000 + pixels * 6 * 2);
}

}  // namespace
