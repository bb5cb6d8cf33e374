/*
 * Compresses an Rgb24 bitmap to JPEG and writes it, with its metadata segments, to an open file.
 * WriteJpeg prepares the error handler, the buffered destination and the metadata blocks, then
 * Encode makes the libjpeg calls in the order the library needs. Errors in libjpeg and failed file
 * writes both end in a longjmp to the setjmp in Encode. WriteJpeg then frees the compressor and,
 * after a failure, moves the file back to where it started.
 */
#include "codecs/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs/WrittenMetadata.h"

namespace {

// Bytes a marker segment's data may hold.
constexpr size_t MaxSegmentBytes = 65533;
// 65519 bytes of profile per segment.
constexpr size_t IccChunkBytes = MaxSegmentBytes - 14;  // after "ICC_PROFILE\0", number, count
// The longest XMP packet a segment is to hold, by XMP's rule for JPEG files.
constexpr size_t MaxXmpPacketBytes = 65502;

// Manager must stay the first member: libjpeg hands back only a pointer to it, which
// OnEncoderError casts to the whole struct.
struct Failure {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// libjpeg does not expect error_exit to return, so control has to leave by the jump.
void OnEncoderError(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->Jump, 1); }
void IgnoreMessage(j_common_ptr) {}

// The compressed bytes go to the file a buffer at a time.
struct FileDestination {
  // First member for the same reason as in Failure: info->dest is cast back to FileDestination.
  jpeg_destination_mgr Manager;
  platform::OutputFile* File;
  std::vector<JOCTET> Buffer;
};

void StartDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<FileDestination*>(info->dest);
  d->Manager.next_output_byte = d->Buffer.data();
  d->Manager.free_in_buffer = d->Buffer.size();
}

// libjpeg calls this when the buffer is full, so the whole of it is written whatever
// free_in_buffer says. Returning FALSE would suspend the compression instead.
boolean EmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<FileDestination*>(info->dest);
  if (!d->File->Write(d->Buffer.data(), d->Buffer.size())) ERREXIT(info, JERR_FILE_WRITE);
  StartDestination(info);
  return TRUE;
}

// Called from jpeg_finish_compress for the part of the buffer filled since the last EmptyBuffer.
void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<FileDestination*>(info->dest);
  const size_t used = d->Buffer.size() - d->Manager.free_in_buffer;
  if (used && !d->File->Write(d->Buffer.data(), used)) ERREXIT(info, JERR_FILE_WRITE);
}

void WriteSegment(j_compress_ptr info, int marker, const uint8_t* name, size_t nameBytes, const uint8_t* data,
                  size_t bytes) {
  // The segment's 16-bit length counts its own two bytes too: 65533 + 2 = 65535, the most it can
  // state.
  if (nameBytes + bytes > MaxSegmentBytes) return;
  jpeg_write_m_header(info, marker, static_cast<unsigned>(nameBytes + bytes));
  for (size_t i = 0; i < nameBytes; ++i) jpeg_write_m_byte(info, name[i]);
  for (size_t i = 0; i < bytes; ++i) jpeg_write_m_byte(info, data[i]);
}

void WriteMetadata(j_compress_ptr info, const PictureMetadata& metadata, const WrittenBlocks& blocks) {
  static const uint8_t Exif[] = {'E', 'x', 'i', 'f', 0, 0};
  static const char Xmp[] = "http://ns.adobe.com/xap/1.0/";
  static const char Icc[] = "ICC_PROFILE";
  if (!blocks.Exif.empty())
    WriteSegment(info, JPEG_APP0 + 1, Exif, sizeof Exif, blocks.Exif.data(), blocks.Exif.size());
  // Rounded up: a 100000-byte profile takes 2 chunks, of 65519 and 34481 bytes. An empty one takes
  // none.
  const size_t chunks = (metadata.IccProfile.size() + IccChunkBytes - 1) / IccChunkBytes;
  // Number and count are one byte each, so a profile needing more than 255 chunks is left out
  // whole.
  if (chunks > 0 && chunks <= 255) {
    for (size_t i = 0; i < chunks; ++i) {
      uint8_t name[sizeof Icc + 2];
      std::memcpy(name, Icc, sizeof Icc);
      // sizeof counts the terminating zero, so the chunk number, from 1, lands at index 12 and the
      // count at 13.
      name[sizeof Icc] = static_cast<uint8_t>(i + 1);
      name[sizeof Icc + 1] = static_cast<uint8_t>(chunks);
      const size_t at = i * IccChunkBytes;
      WriteSegment(info, JPEG_APP0 + 2, name, sizeof name, metadata.IccProfile.data() + at,
                   std::min(IccChunkBytes, metadata.IccProfile.size() - at));
    }
  }
  if (!blocks.Xmp.empty())
    WriteSegment(info, JPEG_APP0 + 1, reinterpret_cast<const uint8_t*>(Xmp), sizeof Xmp, blocks.Xmp.data(),
                 blocks.Xmp.size());
  for (const std::vector<uint8_t>& comment : metadata.Comments)
    WriteSegment(info, JPEG_COM, nullptr, 0, comment.data(), comment.size());
}

// Only `picture` and `destination`, the caller's, outlive a jump out of libjpeg.
bool Encode(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
            const WrittenBlocks& blocks, jpeg_compress_struct& info, Failure& failure, FileDestination& destination) {
  // Set before any libjpeg call that can fail; a later error returns here a second time with 1.
  if (setjmp(failure.Jump)) return false;
  jpeg_create_compress(&info);
  // Set after jpeg_create_compress, which clears the struct except for its error manager.
  info.dest = &destination.Manager;
  info.image_width = static_cast<JDIMENSION>(picture.Width());
  info.image_height = static_cast<JDIMENSION>(picture.Height());
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  // Needs in_color_space, from which it picks the file's colour space; it also resets the
  // settings, so the changes below must follow it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.Quality, TRUE);
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = TRUE;
  // The chroma components keep their default factor of 1, so luma at 2 by 2 halves chroma both
  // ways.
  const int luma = options.FullChroma ? 1 : 2;
  info.comp_info[0].h_samp_factor = luma;
  info.comp_info[0].v_samp_factor = luma;
  jpeg_start_compress(&info, TRUE);
  // Segments can only be written between the start of compression and the first row.
  WriteMetadata(&info, metadata, blocks);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = picture.Row(static_cast<int32_t>(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

bool WriteJpeg(Bitmap& picture, const JpegOptions& options, const PictureMetadata& metadata,
               platform::OutputFile& file) {
  picture.SetEncoding(PixelEncoding::Rgb24);
  if (picture.IsEmpty() || picture.Encoding() != PixelEncoding::Rgb24) return false;
  // Kept so that a failed picture can be undone from where it began, which need not be the file's
  // start.
  const uint64_t start = file.Position();
  jpeg_compress_struct info;
  Failure failure;
  info.err = jpeg_std_error(&failure.Manager);
  failure.Manager.error_exit = OnEncoderError;
  failure.Manager.output_message = IgnoreMessage;
  FileDestination destination;
  destination.Manager.init_destination = StartDestination;
  destination.Manager.empty_output_buffer = EmptyBuffer;
  destination.Manager.term_destination = TermDestination;
  destination.File = &file;
  destination.Buffer.resize(platform::OutputFile::WriteChunk);
  // Built before Encode, so that its vectors are not skipped by a jump.
  const WrittenBlocks blocks = BlocksForWrittenPicture(metadata, static_cast<uint32_t>(picture.Width()),
                                                       static_cast<uint32_t>(picture.Height()),
                                                       BlockRules{MaxXmpPacketBytes, FirstIfdSizes::TakenOut});
  const bool written = Encode(picture, options, metadata, blocks, info, failure, destination);
  // Needed on both paths, as Encode leaves the compressor's memory to its caller.
  jpeg_destroy_compress(&info);
  if (!written) file.SeekTo(start);
  return written;
}
