#pragma once
// The program's own PNG decoder over zlib. The image data are read from the stream in
// pieces as they are inflated, so a decode never holds the file, only the piece.
#include <cstdint>

#include "codecs/PictureHeader.h"
#include "image/Bitmap.h"
#include "image/RowSink.h"
#include "platform/ReadStream.h"

// Status codes of DecodePng and DecodePngRows.
enum PngStatus : int {
  PngOk = 0,
  PngBadSignature = 1,     // fewer than 30 bytes, or not the PNG signature
  PngChunkHeader = 2,      // chunk header unreadable, or a skipped chunk too long
  PngHeaderData = 3,       // IHDR/PLTE data unreadable or CRC mismatch
  PngBadHeader = 4,        // IHDR length, zero size, compression or filter method
  PngBadInterlace = 5,     // interlace method above 1
  PngChunkOrder = 7,       // chunk order or palette error
  PngUnsupported = 8,      // colour type/depth, or the raster cannot be made
  PngInflateInit = 9,      // inflateInit failed
  PngImageData = 10,       // image data cannot be delivered
  PngBadFilter = 11,       // filter type above 4
  PngInterlaced = 12,      // DecodePngRows: an interlaced picture comes whole only
  PngStopped = 13,         // DecodePngRows: the sink said stop
};

// Decodes the stream from its current position. `result` is reset first and holds a
// new Bitmap (Indexed8 with its colour table, or Rgb24) only on status 0. The
// stream's position is restored on every return.
//
// The image data are read in pieces of 64 KB as they are inflated, each chunk's CRC
// checked when its end is reached. A fault that inflate or the filters find counts only
// once the chunk it lies in is read to its end, with the chunk header after it: a damaged
// or cut chunk gives status 10 wherever in it the fault lies, as when every chunk was
// read whole before it was inflated.
//
// Limits: a picture whose raster and row buffers together need more than the program's
// budget for rasters (1 GiB), or whose width or height does not fit a signed 32-bit
// number, gives status 8 before anything large is allocated. A buffer that cannot be
// allocated ends the decode: the chunk buffer with status 3 (header, palette), the piece
// of image data with 10, the raster and row buffers with 8; the Bitmap object itself
// comes from operator new, whose std::bad_alloc goes to the caller (a conversion answers
// it for the whole file), the decode cleaned up and the stream restored.
//
// With `keepAlpha` a picture with alpha samples (grey or truecolour with alpha) or a
// tRNS chunk also gets its opacity (Bitmap::Alpha: the alpha sample's high byte; 0 for
// the tRNS key colour, the tRNS table's entry of a palette index); its colour rows are
// the same either way. Without it the opacity is dropped and tRNS is skipped unread.
//
// Safe to call on several threads at once: all working state lives in the call.
int DecodePng(ReadStream& stream, BitmapPtr& result, bool keepAlpha = false);

// Where DecodePngRows inflates the image data. Automatic: on a helper thread beside the
// rows when the picture is large (PngInflatesBeside), else on the calling thread. Calling
// and Helper choose one way whatever the picture's size (tests and benchmarks compare the
// two), but scanlines that do not fit a block of 1 MiB are inflated on the calling thread.
enum class PngInflateThread { Automatic, Calling, Helper };

// Decodes the stream from its current position row by row into `sink`: Begin with the
// picture's form (top-down, the opacity with `keepAlpha` as DecodePng gives it), then
// every row top first as blue, green, red. Grey and palette pictures come through their
// colour table, as DecodePng's Indexed8 picture converted to Rgb24 (an index beyond the
// palette is black), 16-bit samples by their high byte. Nothing but the sink's rows and
// PngRowDecodeBytes of buffers is held, whatever the picture's size: the raster is not
// bounded here (the sink decides whether it can take the picture), only the row buffers
// (within the budget for rasters) and the sides (a signed 32-bit number).
//
// An interlaced picture gives status 12 as soon as its header is read (it is decoded
// whole, by DecodePng); a sink that refuses the form gives 8, one that says stop at a
// Commit 13, at once. Every other status is DecodePng's for the same file (but where
// DecodePng's raster would be beyond the budget), also when it comes after rows were
// given: a fault found after some rows (a CRC, the end of the file, even after the last
// row) ends the decode with a nonzero status, and the rows given are no picture. The
// stream's position is restored on every return. Never throws but what the sink throws
// (the decode cleaned up and the stream restored). Safe on several threads at once.
//
// Inflating beside the rows, a helper thread reads the image data, checks their CRCs and
// inflates a few blocks of scanlines ahead, while the calling thread unfilters and
// converts them and makes every call to the sink; the statuses, the rows and the order in
// which faults count are the same either way. The helper is stopped and joined before the
// decode returns or lets the sink's exception through. Where no thread can be started,
// the decode inflates on the calling thread.
int DecodePngRows(ReadStream& stream, RowSink& sink, bool keepAlpha = false,
                  PngInflateThread where = PngInflateThread::Automatic);

// Whether DecodePngRows inflates a picture of this header beside its rows by itself: one
// of 32 Mi pixels or more (8192 x 4096) whose scanlines are each at most 1 MiB, on a
// processor of more than one core. Smaller pictures gain little from it, and are what the
// read-ahead decodes several at a time.
bool PngInflatesBeside(const PictureHeader& header);

// The most heap DecodePngRows holds for a picture of this header beside the sink's
// rows: its scanline buffers, zlib's state and window, the piece of image data, the
// chunk buffers before the image data, and when it inflates beside the rows by itself,
// the ring of scanline blocks and the helper thread's state.
uint64_t PngRowDecodeBytes(const PictureHeader& header);
