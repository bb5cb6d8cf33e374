#pragma once
// The first directory of a TIFF file, read without libtiff and without decoding: its
// size, its sample layout, its orientation, and the pages that follow it. Every offset,
// count and type is checked against the file, which may be hostile.
#include <cstdint>

#include "codecs/PictureMetadata.h"
#include "platform/ReadStream.h"

struct TiffLayout {
  int64_t Width = 0;
  int64_t Height = 0;
  int Orientation = 1;   // the tag's 1 to 8; 1 without one or out of range
  int Photometric = -1;  // -1 without the tag
  int Compression = 1;
  int BitsPerSample = 1;
  int SamplesPerPixel = 1;
  int Planar = 1;        // 1 chunky, 2 one plane a sample
  bool Tiled = false;
  uint64_t RowsPerStrip = UINT32_MAX;
  uint64_t TileWidth = 0, TileLength = 0;
  int YCbCrSubsampling[2] = {2, 2};  // libtiff's default
  bool AlphaSample = false;          // an extra sample is alpha, associated or not
  // The largest byte count of a strip or a tile (0 without the tag), at most the file's.
  uint64_t LargestBlockBytes = 0;
  // The values of the directory's entries beyond the blocks' offsets and byte counts, as
  // far as the file holds them, and what libtiff makes of them (an array of its own type
  // for each); and the entries.
  uint64_t DirectoryBytes = 0;
  uint64_t Entries = 0;
  uint64_t FileBytes = 0;  // from the header on
  int64_t Pages = 1;     // the directories in the file's chain, counted up to a limit
};

// Reads the directory of the TIFF ("II*\0", "MM\0*", or BigTIFF's "II+\0", "MM\0+") that
// starts at the stream's position; the position is left anywhere. False when there is no
// such directory or it lacks a size. With `metadata`, the ICC profile (tag 34675) and the
// XMP packet (tag 700) are read too; a profile that cannot be had whole is marked broken.
bool ReadTiffLayout(ReadStream& stream, TiffLayout& layout, PictureMetadata* metadata);

// Whether TiffDecoder converts this form through libtiff's RGBA interface rather than
// from the samples it decodes: YCbCr that is no new-style JPEG, and old-style JPEG.
bool TiffConvertsToRgba(int photometric, int compression);

// A strip of one plane that decodes to more bytes than this is read a row at a time
// (libtiff then reads its data a few rows at a time too); smaller ones whole, and so
// side by side (TiffSideBySide): the strips of 16 rows of a picture 40000 wide too.
constexpr uint64_t TiffWholeStripBytes = uint64_t(4) << 20;

// The blocks of a page as a row decode reads them: from the directory (TiffBlocksOf), or
// from libtiff's fields (the decoder), which chops a single uncompressed strip into
// strips of some 8 KiB.
struct TiffBlocks {
  uint64_t Width = 0, Height = 0;
  uint64_t Samples = 1, Bits = 1;
  bool Separate = false;  // one plane a sample, of more than one
  bool Tiled = false;
  uint64_t BlockWidth = 0, BlockRows = 0;  // a tile's sides, or the width and a strip's rows
  int Photometric = -1, Compression = 1;
  bool Alpha = false;  // rows of opacity come with the colours
  uint64_t BlockData = 0;  // the most data of a block the decode reads
};

TiffBlocks TiffBlocksOf(const TiffLayout& layout);

enum class TiffReading {
  Strips,      // whole strips (TIFFReadEncodedStrip), each plane's, joined
  Rows,        // a row at a time (TIFFReadScanline), a libtiff handle for each plane
  Tiles,       // a row of tiles at a time (TIFFReadEncodedTile)
  RgbaStrips,  // libtiff's RGBA of each strip (TIFFReadRGBAStrip)
  RgbaTiles,   // libtiff's RGBA of each tile of a row of tiles (TIFFReadRGBATile)
};

TiffReading TiffReadingOf(const TiffBlocks& blocks);

// The threads that decode a page's compressed strips or tiles side by side: the calling
// thread and helpers, as many as the processor has cores, at most 4.
unsigned TiffDecodeThreads();

// Whether the decode's threads decode these blocks side by side (whole strips, or tiles,
// of LZW, Deflate, PackBits or JPEG), and how many at once (strips, or tiles of a row of
// tiles: some 2 MiB of them decoded, at least one for each thread). Each thread's handle
// decodes blocks whose data the calling thread read (TIFFReadFromUserBuffer).
bool TiffSideBySide(const TiffBlocks& blocks);
uint64_t TiffBatchBlocks(const TiffBlocks& blocks);

// The bytes of a row of `pixels` pixels of one plane (`separate`) or all samples.
uint64_t TiffRowBytes(const TiffBlocks& blocks, uint64_t pixels, bool separate);

// The row decode's own buffers for its reading of these blocks: a strip or a row of each
// plane and the chunky samples they are joined into, a tile and a row of tiles'
// colours (and opacity), the RGBA strip or tile, a row of inks; for blocks decoded side
// by side, a batch of them and of their data.
uint64_t TiffOwnBytes(const TiffBlocks& blocks);

// The libtiff handles a row decode opens: one for each thread that decodes blocks side
// by side, one for each plane of planes read a row at a time, else one.
uint64_t TiffHandles(const TiffBlocks& blocks);

// What each libtiff handle of a row decode of this layout allocates at most, and is
// limited to: its state and the directory's values, the tables of the blocks' offsets
// and byte counts, the block it reads (or the few rows of it at a time), and the
// strip or tile it converts to RGBA itself.
uint64_t TiffLibraryBytes(const TiffLayout& layout);

// What the codecs of other libraries that each handle uses allocate themselves: zlib's
// window, libjpeg's state and rows.
uint64_t TiffCodecBytes(const TiffLayout& layout);

// The most heap a row decode of this layout (DecodeTiffRows) holds beside the sink's
// rows: its libtiff handles and their codecs, its own buffers.
uint64_t TiffRowDecodeBytes(const TiffLayout& layout);
