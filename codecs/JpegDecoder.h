#pragma once
// JPEG files through libjpeg-turbo, the same library and settings in both builds:
// accurate integer inverse DCT, smooth (fancy) upsampling.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/Bitmap.h"

class ReadStream;
class RowSink;
struct PictureHeader;

// Turns `count` pixels of inks (cyan, magenta, yellow, black; 0 is no ink) into blue,
// green, red: a colour profile's conversion.
using InkConversion = std::function<void(const uint8_t* inks, uint8_t* bgr, int32_t count)>;

// The piece of its stream that DecodeJpegRows reads at a time.
constexpr size_t JpegPieceBytes = size_t(64) << 10;

// Gives the rows of the JPEG that starts at the stream's position to `sink`, top row
// first, reading the stream a piece at a time. CMYK and YCCK frames are shown by their
// inks (Adobe's inverted form recognised), through `inks` when given, else by plain
// arithmetic. False, at once, when the data is missing or damaged (which libjpeg only
// warns about and fills with grey), for a frame read in several scans whose coefficients
// would be larger than the raster budget (before libjpeg sizes them), and when the sink
// refuses or stops; a frame of one scan may have any size JPEG allows. A progressive or
// multi-scan frame, read whole before its first row, asks the sink's KeepGoing meanwhile.
// The rows given before a false are no picture. What the sink throws comes out of it, with
// libjpeg's memory given back.
bool DecodeJpegRows(ReadStream& file, RowSink& sink, const InkConversion* inks = nullptr);

// An Rgb24 picture of the file's bytes (DecodeJpegRows over them), or none.
BitmapPtr DecodeJpeg(const uint8_t* data, size_t size, const InkConversion* inks = nullptr);

// The most heap that DecodeJpegRows holds for a file of this header beside the sink's
// rows: libjpeg's state and tables, its coefficients where it keeps them, its row and
// upsampling buffers, the piece of the file it reads, the row of inks.
uint64_t JpegRowDecodeBytes(const PictureHeader& header);
