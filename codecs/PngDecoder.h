#pragma once
// The program's own PNG decoder over zlib.
#include "platform/ReadStream.h"
#include "image/Bitmap.h"

// Status codes of DecodePng.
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
};

// Decodes the stream from its current position. `result` is reset first and holds a
// new Bitmap (Indexed8 with its colour table, or Rgb24) only on status 0. The
// stream's position is restored on every return.
//
// Limits: a picture whose raster and row buffers together need more than the program's
// budget for rasters (1 GiB), or whose width or height does not fit a signed 32-bit
// number, gives status 8 before anything large is allocated. A buffer that cannot be
// allocated ends the decode: the chunk buffer with status 3 (header, palette) or 10
// (image data), the raster and row buffers with status 8; the Bitmap object itself comes
// from operator new, whose std::bad_alloc goes to the caller (a conversion answers it
// for the whole file), the decode cleaned up and the stream restored.
//
// With `keepAlpha` a picture with alpha samples (grey or truecolour with alpha) or a
// tRNS chunk also gets its opacity (Bitmap::Alpha: the alpha sample's high byte; 0 for
// the tRNS key colour, the tRNS table's entry of a palette index); its colour rows are
// the same either way. Without it the opacity is dropped and tRNS is skipped unread.
//
// Safe to call on several threads at once: all working state lives in the call.
int DecodePng(ReadStream& stream, BitmapPtr& result, bool keepAlpha = false);
