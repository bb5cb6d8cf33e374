// libFuzzer target for the picture loader (our BMP, GIF and PNG readers, libjpeg-turbo,
// libwebp, chosen by the first bytes), for the header reader that the pipeline trusts for its size
// rule and the Exif orientation, and for the blocks it collects: the Exif block and the XMP
// packet made right for an output, and the colour profile through lcms2 into a conversion
// of the picture. Besides crashes and sanitizer findings it stops on a broken promise: an
// empty Bitmap handed out, rows that cannot be had, a picture whose size is not the one
// its header declares, a stream position not restored, a bitmap handle left behind, an
// output's Exif not upright, an output's XMP packet that is too long or that a second
// rewriting would still change, or a row decode that gives rows short, of another size,
// or after its sink stopped.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/BmpDecoder.h"
#include "codecs/ExifOrientation.h"
#include "codecs/PictureHeader.h"
#include "codecs/PictureLoader.h"
#include "codecs/WrittenMetadata.h"
#include "codecs/XmpPacket.h"
#include "colour/SrgbConversion.h"
#include "fuzz/Broken.h"
#include "image/RowSink.h"
#include "platform/BitmapServices.h"
#include "platform/RasterLayout.h"
#include "platform/ReadStream.h"

namespace {

// The loader takes a file name: each input is written to a file of this process.
const std::string& InputFile() {
  static const std::string path = [] {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/pictrim-loader-fuzz-" + std::to_string(getpid());
  }();
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(InputFile().c_str(), "wb");
  if (!f) return false;
  const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && whole;
}

// Counts the rows a row decoder gives, taking the forms a whole picture could hold, and
// stops after `stopAfter` of them (0: never).
class RowCounter final : public RowSink {
 public:
  explicit RowCounter(int64_t stopAfter) : StopAfter(stopAfter) {}
  bool Begin(const RowForm& form) override {
    ++Begins;
    Form = form;
    if (!platform::RasterFits(static_cast<uint64_t>(form.Width), static_cast<uint64_t>(form.Height), 24)) return false;
    Colour.assign(3 * static_cast<size_t>(form.Width), 0);
    Opacity.assign(static_cast<size_t>(form.Width), 255);
    return true;
  }
  uint8_t* ColourRow() override { return Colour.data(); }
  uint8_t* OpacityRow() override { return Opacity.data(); }
  bool Commit() override { return ++Rows != StopAfter; }
  bool KeepGoing() override { return true; }

  const int64_t StopAfter;
  int Begins = 0;
  int64_t Rows = 0;
  RowForm Form;

 private:
  std::vector<uint8_t> Colour;
  std::vector<uint8_t> Opacity;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream stream(std::vector<uint8_t>(data, data + size));
  PictureHeader header;
  const bool declared = ReadPictureHeader(stream, header);
  if (stream.Position() != 0) Broken("header reader moved the stream");
  if (declared && (header.Width <= 0 || header.Height <= 0)) Broken("header with a side of 0");
  if (header.Orientation < 1 || header.Orientation > 8) Broken("orientation outside 1 to 8");

  PictureMetadata metadata;
  PictureHeader again;
  if (ReadPictureHeader(stream, again, &metadata) != declared) Broken("the metadata changed the header's answer");
  if (declared && (again.Width != header.Width || again.Height != header.Height)) Broken("the metadata changed the size");
  if (metadata.IccProfile.size() > MaxIccProfileBytes) Broken("a profile beyond the limit");
  // A size of 5 digits, longer than most that files state, and a limit that most
  // packets that grow go past.
  const size_t xmpLimit = metadata.Xmp.size() + 2;
  const WrittenBlocks written = BlocksForWrittenPicture(metadata, 12345, 7, BlockRules{xmpLimit, FirstIfdSizes::Set});
  if (!written.Exif.empty() && ExifOrientation(written.Exif.data(), written.Exif.size()) != 1)
    Broken("an output's Exif not upright");
  if (written.Xmp.size() != metadata.Xmp.size() && written.Xmp.size() > xmpLimit) Broken("an XMP packet beyond the limit");
  if (!written.Xmp.empty()) {
    std::vector<uint8_t> again = written.Xmp;
    if (!XmpForWrittenPicture(again, 12345, 7, xmpLimit) || again != written.Xmp)
      Broken("a rewritten XMP packet changed by a second rewriting");
  }
  const ProfileConversion colours = ConversionToSrgb(metadata.IccProfile, ColoursOf(again));

  if (!WriteInput(data, size)) return 0;
  const long live = platform::LiveBitmapObjects();
  {
    BitmapPtr picture = LoadPicture(InputFile());
    if (picture && colours.Conversion) {
      const SrgbConversion& conversion = *colours.Conversion;
      if (conversion.Colours == PictureColours::Cmyk) {
        const InkConversion inks = [&](const uint8_t* cmyk, uint8_t* bgr, int32_t count) {
          conversion.ConvertInks(cmyk, bgr, count);
        };
        picture = DecodePicture(data, size, &inks);
        if (!picture) Broken("the inks through a profile made no picture");
      } else {
        picture->SetEncoding(PixelEncoding::Rgb24);
        conversion.ConvertPicture(*picture);
      }
    }
    if (picture) {
      if (picture->IsEmpty()) Broken("empty Bitmap handed out");
      // Every reader makes the picture the header declares (a GIF on its logical
      // screen, a HEIF turned by its transforms).
      const int64_t width = header.TransformedWidth > 0 ? header.TransformedWidth : header.Width;
      const int64_t height = header.TransformedWidth > 0 ? header.TransformedHeight : header.Height;
      if (!declared || width != picture->Width() || height != picture->Height())
        Broken("picture size is not the declared one");
      picture->SetEncoding(PixelEncoding::Rgb24);
      if (picture->Encoding() != PixelEncoding::Rgb24 || !picture->Row(0)) Broken("no rows");
    }
  }
  {
    // With the transparency kept: a byte of opacity a pixel or none, and the colours of the
    // plain decode wherever the opacity is 0 or 255 (a TIFF's associated colours are
    // divided back elsewhere).
    BitmapPtr kept = DecodePicture(data, size, nullptr, true, true);
    if (kept) {
      BitmapPtr plain = DecodePicture(data, size);
      if (!plain) Broken("a picture only with its transparency kept");
      if (kept->HasAlpha() && kept->Alpha.size() != size_t(kept->Width()) * size_t(kept->Height()))
        Broken("an opacity plane of another size");
      kept->SetEncoding(PixelEncoding::Rgb24);
      plain->SetEncoding(PixelEncoding::Rgb24);
      for (int32_t y = 0; y < kept->Height(); ++y)
        for (int32_t x = 0; x < kept->Width(); ++x) {
          const uint8_t a = kept->HasAlpha() ? kept->AlphaRow(y)[x] : 255;
          if ((a == 0 || a == 255) && std::memcmp(kept->Row(y) + 3 * x, plain->Row(y) + 3 * x, 3) != 0)
            Broken("other colours with the transparency kept");
        }
    }
  }
  const PictureFormat format = FormatOf(data, size);
  if (format == PictureFormat::Jpeg || format == PictureFormat::Bmp) {
    for (const int64_t stopAfter : {int64_t(0), int64_t(1 + size % 7)}) {
      ByteViewStream stream(data, size);
      RowCounter sink(stopAfter);
      const bool given = format == PictureFormat::Jpeg ? DecodeJpegRows(stream, sink) : DecodeBmpRows(stream, sink);
      if (given && (sink.Begins != 1 || sink.Rows != sink.Form.Height)) Broken("rows given short");
      if (given && (!declared || sink.Form.Width != header.Width || sink.Form.Height != header.Height))
        Broken("rows of another size than the declared one");
      if (stopAfter && (sink.Rows > stopAfter || (given && sink.Rows == stopAfter)))
        Broken("rows given after the sink stopped");
    }
  }
  if (platform::LiveBitmapObjects() != live) Broken("bitmap handle left behind");
  return 0;
}
