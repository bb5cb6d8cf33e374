#pragma once
// Our reader of Windows BMP files: every header from the old OS/2 one to version 5,
// 1 to 32 bits per pixel, bit fields and run-length coding.
#include <cstddef>
#include <cstdint>

#include "image/Bitmap.h"

class ReadStream;
class RowSink;
struct PictureHeader;

// The most that DecodeBmpRows reads of its stream at once.
constexpr size_t BmpPieceBytes = size_t(16) << 10;

// Gives the rows of the BMP that starts at the stream's position to `sink` in the order
// the file stores them (last row first for the usual bottom-up file), reading the stream
// as it goes. Colour-table entries the file does not hold, and pixels a run-length
// stream skips, are black. False when the bytes are no BMP this reader takes, when the
// file ends before the pixel data the headers promise (found when the rows run out), and
// when the sink refuses or stops; the rows given before a false are no picture.
bool DecodeBmpRows(ReadStream& file, RowSink& sink);

// An Rgb24 picture of the file's bytes (DecodeBmpRows over them), or none.
BitmapPtr DecodeBmp(const uint8_t* data, size_t size);

// The most heap that DecodeBmpRows holds beside the sink's rows, whatever the picture:
// the piece of the file it converts at a time.
uint64_t BmpRowDecodeBytes(const PictureHeader& header);
