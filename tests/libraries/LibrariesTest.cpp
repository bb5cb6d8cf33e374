// The third-party libraries as this build links them: the pinned versions, the decoders
// built in (and the codecs left out), and a picture through each library's own code.
#include <gtest/gtest.h>

#include <dav1d/dav1d.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <webp/sharpyuv/sharpyuv.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An RGB picture of distinct values, smooth enough for the lossy codecs.
std::vector<std::uint8_t> SmallRgb(int width, int height) {
  // Rows are packed top to bottom with no padding, three bytes a pixel, so one row is width * 3
  // bytes. The callers below pass that same figure as their stride.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // The values must stay within a byte, or a wrap would put a hard edge in the picture. At 16
      // x 16 the largest are 100 + 150 = 250, 120 + 120 = 240 and 90 + 45 + 60 = 195; a width of
      // 17 would already take red to 260, stored as 4.
      pixel[0] = static_cast<std::uint8_t>(100 + 10 * x);
      pixel[1] = static_cast<std::uint8_t>(120 + 8 * y);
      pixel[2] = static_cast<std::uint8_t>(90 + 3 * x + 4 * y);
    }
  }
  return rgb;
}

// Gives the worst single channel, so one bad pixel is not averaged away. b must hold at least
// a.size() bytes, as only a's length is known here; an empty a gives 0.
int LargestDifference(const std::vector<std::uint8_t>& a, const std::uint8_t* b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  }
  return largest;
}

// libheif's reference-counted initialisation for the length of a test.
struct HeifLibrary {
  HeifLibrary() { Error = heif_init(nullptr); }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so each
  // heif_init keeps its matching call.
  ~HeifLibrary() { heif_deinit(); }
  // A constructor returns nothing, so the result is kept here for the test to check.
  heif_error Error;
};

TEST(HeifLibraryTest, IsThePinnedVersionWithBothDecodersBuiltIn) {
  HeifLibrary library;
  ASSERT_EQ(library.Error.code, heif_error_Ok) << library.Error.message;
  EXPECT_STREQ(heif_get_version(), "1.23.7");
  // Asked of libde265 and dav1d directly, not through libheif, so each string comes from the
  // decoder library that is really linked.
  EXPECT_STREQ(de265_get_version(), "1.1.3");
  EXPECT_STREQ(dav1d_version(), "1.5.1");
  EXPECT_TRUE(heif_have_decoder_for_format(heif_compression_HEVC));
  EXPECT_TRUE(heif_have_decoder_for_format(heif_compression_AV1));
  // Reading only: no encoder, and none of the other decoders.
  EXPECT_FALSE(heif_have_encoder_for_format(heif_compression_HEVC));
  EXPECT_FALSE(heif_have_encoder_for_format(heif_compression_AV1));
  EXPECT_FALSE(heif_have_decoder_for_format(heif_compression_JPEG));
  EXPECT_FALSE(heif_have_decoder_for_format(heif_compression_JPEG2000));
}

TEST(HeifLibraryTest, RefusesBytesThatAreNoHeifFile) {
  HeifLibrary library;
  // The outer form is right: a box size of 24, which is the array's length, and the type ftyp. The
  // brands are what name no known format.
  static const std::uint8_t notHeif[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'x', 'x', 'x', 'x',
                                         0, 0, 0, 0,  'x', 'x', 'x', 'x', 0,   0,   0,   0};
  heif_context* context = heif_context_alloc();
  ASSERT_NE(context, nullptr);
  // The context reads notHeif in place, so the array must outlive it; it is static, and the
  // context is freed before the test ends.
  heif_error error = heif_context_read_from_memory_without_copy(context, notHeif, sizeof notHeif, nullptr);
  EXPECT_NE(error.code, heif_error_Ok);
  heif_context_free(context);
}

TEST(WebpLibraryTest, IsThePinnedVersion) {
  // libwebp packs major, minor and revision into one byte each: 0x010500 is 1.5.0.
  EXPECT_EQ(WebPGetDecoderVersion(), 0x010500);
  EXPECT_EQ(WebPGetEncoderVersion(), 0x010500);
  EXPECT_EQ(WebPGetDemuxVersion(), 0x010500);
  EXPECT_EQ(WebPGetMuxVersion(), 0x010500);
  // The linked library is compared with the header compiled against, so this catches a mismatch of
  // the two rather than naming a number.
  EXPECT_EQ(SharpYuvGetVersion(), SHARPYUV_VERSION);
}

// Encoded by libwebp, read back by its decoder, its demuxer and its muxer.
TEST(WebpLibraryTest, ReadsWhatItsEncoderWrote) {
  const int width = 5, height = 3;
  const std::vector<std::uint8_t> rgb = SmallRgb(width, height);
  struct Case {
    const char* Name;
    bool Lossless;
    int Tolerance;
  };
  for (const Case& c : {Case{"lossless", true, 0}, Case{"lossy, sharp YUV", false, 24}}) {
    SCOPED_TRACE(c.Name);
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.lossless = c.Lossless ? 1 : 0;
    config.exact = 1;
    config.quality = 95;
    config.use_sharp_yuv = c.Lossless ? 0 : 1;
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    // Must be set before the import below, which fills either the ARGB or the YUV planes by this
    // flag. Lossless coding works from ARGB.
    picture.use_argb = c.Lossless ? 1 : 0;
    picture.width = width;
    picture.height = height;
    ASSERT_TRUE(WebPPictureImportRGB(&picture, rgb.data(), width * 3));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // The encoder hands its output to this function piece by piece, and the function finds its
    // buffer through custom_ptr; the two must be set together.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    ASSERT_TRUE(WebPEncode(&config, &picture)) << picture.error_code;
    // Frees the pixel planes only. The encoded bytes belong to writer and are still needed below.
    WebPPictureFree(&picture);

    int decodedWidth = 0, decodedHeight = 0;
    std::uint8_t* decoded = WebPDecodeRGB(writer.mem, writer.size, &decodedWidth, &decodedHeight);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decodedWidth, width);
    EXPECT_EQ(decodedHeight, height);
    EXPECT_LE(LargestDifference(rgb, decoded), c.Tolerance);
    WebPFree(decoded);

    // Borrows the writer's bytes without a copy. The demuxer and the muxer both read through it,
    // so the writer is cleared last, after both are deleted.
    WebPData data = {writer.mem, writer.size};
    WebPDemuxer* demuxer = WebPDemux(&data);
    ASSERT_NE(demuxer, nullptr);
    EXPECT_EQ(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH), static_cast<std::uint32_t>(width));
    EXPECT_EQ(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT), static_cast<std::uint32_t>(height));
    // A still picture counts as one frame.
    EXPECT_EQ(WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT), 1u);
    WebPDemuxDelete(demuxer);

    // The 0 asks the muxer not to copy the data.
    WebPMux* mux = WebPMuxCreate(&data, 0);
    ASSERT_NE(mux, nullptr);
    int muxWidth = 0, muxHeight = 0;
    EXPECT_EQ(WebPMuxGetCanvasSize(mux, &muxWidth, &muxHeight), WEBP_MUX_OK);
    EXPECT_EQ(muxWidth, width);
    EXPECT_EQ(muxHeight, height);
    WebPMuxDelete(mux);
    WebPMemoryWriterClear(&writer);
  }
}

TEST(TiffLibraryTest, IsThePinnedVersionWithTheChosenCodecs) {
  const std::string version = TIFFGetVersion();
  EXPECT_NE(version.find("LIBTIFF, Version 4.7.0"), std::string::npos) << version;
  for (uint16_t scheme : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS,
                          COMPRESSION_CCITTFAX4, COMPRESSION_JPEG, COMPRESSION_OJPEG}) {
    EXPECT_TRUE(TIFFIsCODECConfigured(scheme)) << scheme;
  }
  for (uint16_t scheme : {COMPRESSION_LZMA, COMPRESSION_ZSTD, COMPRESSION_WEBP, COMPRESSION_JBIG, COMPRESSION_LERC}) {
    EXPECT_FALSE(TIFFIsCODECConfigured(scheme)) << scheme;
  }
}

// A TIFF file in memory, for libtiff's client procedures.
struct MemoryFile {
  // Outlives each TIFF handle, so what one handle wrote can be opened again by the next.
  std::vector<std::uint8_t> Bytes;
  std::size_t Offset = 0;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  // The offset may lie past the end after a seek. Clamping it first keeps the unsigned subtraction
  // from wrapping: with 80 bytes and offset 90 it is 80 - 80 = 0, an end of file. With offset 70
  // and size 100 the count is 10.
  const std::size_t count = std::min(static_cast<std::size_t>(size), file->Bytes.size() - std::min(file->Offset, file->Bytes.size()));
  if (count > 0) std::memcpy(buffer, file->Bytes.data() + file->Offset, count);
  file->Offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteMemory(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  const std::size_t end = file->Offset + static_cast<std::size_t>(size);
  // Grows only when the write passes the end, since libtiff also goes back to patch bytes already
  // written. A gap left by a seek is filled with zeros: 10 bytes, offset 12 and size 4 give 16
  // bytes, with 10 and 11 zero.
  if (end > file->Bytes.size()) file->Bytes.resize(end);
  std::memcpy(file->Bytes.data() + file->Offset, buffer, static_cast<std::size_t>(size));
  file->Offset = end;
  return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  // toff_t is unsigned, so a negative offset arrives wrapped round, and the 64-bit addition wraps
  // it back: 80 bytes, SEEK_END and -8 give 72. SEEK_SET takes the base 0.
  std::uint64_t base = whence == SEEK_CUR ? file->Offset : whence == SEEK_END ? file->Bytes.size() : 0;
  file->Offset = static_cast<std::size_t>(base + offset);
  return file->Offset;
}

// Releases nothing: the MemoryFile belongs to the test, which still reads its bytes after
// TIFFClose.
int CloseMemory(thandle_t) { return 0; }
toff_t SizeOfMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->Bytes.size(); }
// 0 says that the file cannot be mapped, so libtiff uses the read and seek procedures instead.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

// The handle keeps the address of file, which must stay in place until TIFFClose. The name
// "memory" only serves libtiff's messages.
TIFF* OpenMemory(MemoryFile& file, const char* mode) {
  return TIFFClientOpen("memory", mode, &file, ReadMemory, WriteMemory, SeekMemory, CloseMemory, SizeOfMemory,
                        MapNothing, UnmapNothing);
}

// Written and read back through libtiff with each codec: the lossless ones exactly,
// JPEG (through libjpeg-turbo) within its loss.
TEST(TiffLibraryTest, ReadsWhatItWroteWithEachCodec) {
  const int width = 16, height = 16;
  const std::vector<std::uint8_t> rgb = SmallRgb(width, height);
  struct Case {
    const char* Name;
    uint16_t Scheme;
    int Tolerance;
  };
  const Case cases[] = {{"none", COMPRESSION_NONE, 0},
                        {"LZW", COMPRESSION_LZW, 0},
                        {"Deflate", COMPRESSION_ADOBE_DEFLATE, 0},
                        {"PackBits", COMPRESSION_PACKBITS, 0},
                        {"JPEG", COMPRESSION_JPEG, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryFile file;
    TIFF* out = OpenMemory(file, "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Two strips for 16 rows, so reading crosses from one strip to the next. JPEG needs strip
    // heights in multiples of its 8-row blocks.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 8);
    ASSERT_EQ(TIFFSetField(out, TIFFTAG_COMPRESSION, c.Scheme), 1);
    // Rows go in order from the top, as compressed strips cannot be written at random.
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFWriteScanline(out, const_cast<std::uint8_t*>(&rgb[static_cast<std::size_t>(y) * width * 3]), y), 1);
    }
    // Closing flushes the last strip and writes the directory; before this the bytes are not a
    // complete file.
    TIFFClose(out);
    // A classic TIFF header alone takes 8 bytes, so there must be more.
    ASSERT_GT(file.Bytes.size(), 8u);

    // Writing left the offset elsewhere, and the header has to be read from the start.
    file.Offset = 0;
    TIFF* in = OpenMemory(file, "r");
    ASSERT_NE(in, nullptr);
    // TIFFGetField takes untyped pointers and writes by the tag's own type: 32 bits for the sizes,
    // 16 for the compression. A variable of another width would be filled wrongly.
    uint32_t readWidth = 0, readHeight = 0;
    uint16_t readScheme = 0;
    EXPECT_EQ(TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &readWidth), 1);
    EXPECT_EQ(TIFFGetField(in, TIFFTAG_IMAGELENGTH, &readHeight), 1);
    EXPECT_EQ(TIFFGetField(in, TIFFTAG_COMPRESSION, &readScheme), 1);
    EXPECT_EQ(readWidth, static_cast<uint32_t>(width));
    EXPECT_EQ(readHeight, static_cast<uint32_t>(height));
    EXPECT_EQ(readScheme, c.Scheme);
    std::vector<std::uint8_t> back(rgb.size());
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFReadScanline(in, &back[static_cast<std::size_t>(y) * width * 3], y), 1);
    }
    TIFFClose(in);
    // Sizes and scheme can be right while the pixels are not, so this is the check of the codec
    // itself.
    EXPECT_LE(LargestDifference(rgb, back.data()), c.Tolerance);
  }
}

}  // namespace
