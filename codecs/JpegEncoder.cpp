#include "codecs/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/WrittenMetadata.h"

namespace {

// Bytes a marker segment's data may hold.
constexpr size_t MaxSegmentBytes = 65533;
constexpr size_t IccChunkBytes = MaxSegmentBytes - 14;  // after "ICC_PROFILE\0", number, count
// The longest XMP packet a segment is to hold, by XMP's rule for JPEG files.
constexpr size_t MaxXmpPacketBytes = 65502;
// A file made in memory is looked at against its limit this often.
constexpr size_t MemoryChunk = size_t(64) << 10;

// Manager must stay the first member: libjpeg hands back only a pointer to it, which
// OnEncoderError casts to the whole struct.
struct Failure {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// libjpeg does not expect error_exit to return, so control has to leave by the jump.
void OnEncoderError(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->Jump, 1); }
void IgnoreMessage(j_common_ptr) {}

// The compressed bytes go a buffer at a time to the file, or to memory.
struct Destination {
  jpeg_destination_mgr Manager;
  std::vector<JOCTET> Buffer;
  platform::OutputFile* File = nullptr;
  std::vector<uint8_t>* Memory = nullptr;
  uint64_t Limit = 0;
  bool OverLimit = false;
  bool NoMemory = false;
};

void StartDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  d->Manager.next_output_byte = d->Buffer.data();
  d->Manager.free_in_buffer = d->Buffer.size();
}

// False when the bytes cannot be taken; the destination says why for memory.
bool Put(Destination& d, const JOCTET* bytes, size_t count) {
  if (d.File) return d.File->Write(bytes, count);
  if (count > d.Limit - d.Memory->size()) {
    d.OverLimit = true;
    return false;
  }
  try {
    d.Memory->insert(d.Memory->end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    d.NoMemory = true;
    return false;
  }
  return true;
}

boolean EmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  if (!Put(*d, d->Buffer.data(), d->Buffer.size())) ERREXIT(info, JERR_FILE_WRITE);
  StartDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  const size_t used = d->Buffer.size() - d->Manager.free_in_buffer;
  if (used && !Put(*d, d->Buffer.data(), used)) ERREXIT(info, JERR_FILE_WRITE);
}

// The metadata's segments in the order they are written: marker, name and data.
template <class Segment>
void ForEachSegment(const PictureMetadata& metadata, const WrittenBlocks& blocks, Segment segment) {
  static const uint8_t Exif[] = {'E', 'x', 'i', 'f', 0, 0};
  static const char Xmp[] = "http://ns.adobe.com/xap/1.0/";
  static const char Icc[] = "ICC_PROFILE";
  // A block too large for a segment is left out.
  const auto put = [&segment](int marker, const uint8_t* name, size_t nameBytes, const uint8_t* data, size_t bytes) {
    if (nameBytes + bytes <= MaxSegmentBytes) segment(marker, name, nameBytes, data, bytes);
  };
  if (!blocks.Exif.empty()) put(JPEG_APP0 + 1, Exif, sizeof Exif, blocks.Exif.data(), blocks.Exif.size());
  const size_t chunks = (metadata.IccProfile.size() + IccChunkBytes - 1) / IccChunkBytes;
  if (chunks > 0 && chunks <= 255) {
    for (size_t i = 0; i < chunks; ++i) {
      uint8_t name[sizeof Icc + 2];
      std::memcpy(name, Icc, sizeof Icc);
      name[sizeof Icc] = static_cast<uint8_t>(i + 1);
      name[sizeof Icc + 1] = static_cast<uint8_t>(chunks);
      const size_t at = i * IccChunkBytes;
      put(JPEG_APP0 + 2, name, sizeof name, metadata.IccProfile.data() + at,
          std::min(IccChunkBytes, metadata.IccProfile.size() - at));
    }
  }
  if (!blocks.Xmp.empty())
    put(JPEG_APP0 + 1, reinterpret_cast<const uint8_t*>(Xmp), sizeof Xmp, blocks.Xmp.data(), blocks.Xmp.size());
  for (const std::vector<uint8_t>& comment : metadata.Comments)
    put(JPEG_COM, nullptr, 0, comment.data(), comment.size());
}

WrittenBlocks BlocksFor(const PictureMetadata& metadata, int32_t width, int32_t height) {
  return BlocksForWrittenPicture(metadata, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 BlockRules{MaxXmpPacketBytes, FirstIfdSizes::TakenOut});
}

void WriteMetadata(j_compress_ptr info, const PictureMetadata& metadata, const WrittenBlocks& blocks) {
  ForEachSegment(metadata, blocks, [info](int marker, const uint8_t* name, size_t nameBytes, const uint8_t* data,
                                          size_t bytes) {
    jpeg_write_m_header(info, marker, static_cast<unsigned>(nameBytes + bytes));
    for (size_t i = 0; i < nameBytes; ++i) jpeg_write_m_byte(info, name[i]);
    for (size_t i = 0; i < bytes; ++i) jpeg_write_m_byte(info, data[i]);
  });
}

// Only `picture` and `destination`, the caller's, outlive a jump out of libjpeg.
bool Encode(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
            const WrittenBlocks& blocks, jpeg_compress_struct& info, Failure& failure, Destination& destination) {
  if (setjmp(failure.Jump)) return false;
  jpeg_create_compress(&info);
  info.dest = &destination.Manager;
  info.image_width = static_cast<JDIMENSION>(picture.Width());
  info.image_height = static_cast<JDIMENSION>(picture.Height());
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.Quality, TRUE);
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = TRUE;
  const int luma = options.FullChroma ? 1 : 2;
  info.comp_info[0].h_samp_factor = luma;
  info.comp_info[0].v_samp_factor = luma;
  jpeg_start_compress(&info, TRUE);
  WriteMetadata(&info, metadata, blocks);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = picture.Row(static_cast<int32_t>(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// The picture through libjpeg into the destination (its Manager's functions are set here);
// false when it failed, `outOfMemory` telling libjpeg's own allocations from the others.
bool EncodeInto(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
                Destination& destination, bool& outOfMemory) {
  jpeg_compress_struct info;
  Failure failure;
  info.err = jpeg_std_error(&failure.Manager);
  failure.Manager.error_exit = OnEncoderError;
  failure.Manager.output_message = IgnoreMessage;
  destination.Manager.init_destination = StartDestination;
  destination.Manager.empty_output_buffer = EmptyBuffer;
  destination.Manager.term_destination = TermDestination;
  const WrittenBlocks blocks = BlocksFor(metadata, picture.Width(), picture.Height());
  const bool encoded = Encode(picture, options, metadata, blocks, info, failure, destination);
  outOfMemory = !encoded && failure.Manager.msg_code == JERR_OUT_OF_MEMORY;
  jpeg_destroy_compress(&info);
  return encoded;
}

bool HasRows(Bitmap& picture) {
  picture.SetEncoding(PixelEncoding::Rgb24);
  return !picture.IsEmpty() && picture.Encoding() == PixelEncoding::Rgb24;
}

}  // namespace

bool WriteJpeg(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
               platform::OutputFile& file) {
  if (!HasRows(picture)) return false;
  const uint64_t start = file.Position();
  Destination destination;
  destination.File = &file;
  destination.Buffer.resize(platform::OutputFile::WriteChunk);
  bool outOfMemory = false;
  const bool written = EncodeInto(picture, options, metadata, destination, outOfMemory);
  if (!written) file.SeekTo(start);
  return written;
}

JpegEncode EncodeJpeg(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
                      std::vector<uint8_t>& file, uint64_t limit) {
  file.clear();
  if (!HasRows(picture)) return JpegEncode::Failed;
  Destination destination;
  destination.Memory = &file;
  destination.Limit = limit;
  bool outOfMemory = false;
  bool encoded = false;
  try {
    destination.Buffer.resize(MemoryChunk);
    encoded = EncodeInto(picture, options, metadata, destination, outOfMemory);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (encoded) return JpegEncode::Encoded;
  file = std::vector<uint8_t>();
  if (destination.OverLimit) return JpegEncode::OverLimit;
  return outOfMemory || destination.NoMemory ? JpegEncode::OutOfMemory : JpegEncode::Failed;
}

uint64_t JpegMetadataBytes(const PictureMetadata& metadata, int32_t width, int32_t height) {
  uint64_t bytes = 0;
  ForEachSegment(metadata, BlocksFor(metadata, width, height),
                 [&bytes](int, const uint8_t*, size_t nameBytes, const uint8_t*, size_t dataBytes) {
                   bytes += 4 + nameBytes + dataBytes;  // the marker and the length before them
                 });
  return bytes;
}

uint64_t JpegEncodePeakBytes(int32_t width, int32_t height, const JpegOptions& options) {
  // The coefficient buffer holds every block of every component, 64 two-byte
  // coefficients each, the luma padded to whole sampling units.
  const uint64_t luma = options.FullChroma ? 1 : 2;
  const uint64_t unitsWide = (uint64_t(std::max(width, 0)) + 8 * luma - 1) / (8 * luma);
  const uint64_t unitsHigh = (uint64_t(std::max(height, 0)) + 8 * luma - 1) / (8 * luma);
  const uint64_t blocks = unitsWide * unitsHigh * (luma * luma + 2);
  // Beside them: the row groups of the colour conversion and the downsampling (16 rows of
  // each component at most, with their context rows), the tables and Huffman statistics,
  // and the buffer the bytes go out through.
  return blocks * 128 + uint64_t(std::max(width, 0)) * 160 + (uint64_t(1) << 20) + MemoryChunk;
}
