#pragma once
// What the first bytes of a picture file say about it: its format and the size it
// declares, read without decoding anything, so a picture too large to convert is
// known before any memory is spent on it.
#include <cstddef>
#include <cstdint>

#include "codecs/PictureMetadata.h"
#include "platform/ReadStream.h"

enum class PictureFormat { Unknown, Jpeg, Png, Gif, Bmp, Heif, Webp, Tiff };

// The format that a file's first bytes announce: the JPEG start of image, the PNG
// signature, "GIF87a" or "GIF89a", "BM", an ISO-BMFF file type box with a HEIF or AVIF
// brand, "RIFF" and a size and "WEBP", a TIFF header of either byte order (classic or
// BigTIFF). Unknown for anything else.
PictureFormat FormatOf(const uint8_t* bytes, size_t size);

struct PictureHeader {
  PictureFormat Format = PictureFormat::Unknown;
  // As stored in the file: the frame of a JPEG, the header of a PNG or BMP, the
  // logical screen of a GIF, the primary image's spatial extent (ispe) of a HEIF, the
  // canvas of a WebP, the first page of a TIFF.
  int64_t Width = 0;
  int64_t Height = 0;
  // The size the decoder gives where it applies the file's own transforms itself (HEIF's
  // rotation, mirror and clean aperture), unless told to keep the stored pixels; 0 for
  // formats that have none, and for a HEIF grid in rows, whose transforms are its
  // Orientation.
  int64_t TransformedWidth = 0;
  int64_t TransformedHeight = 0;
  // The Exif orientation (1 to 8) of a JPEG's APP1 segment, a PNG's eXIf chunk or a
  // WebP's EXIF chunk, or a TIFF's orientation tag, which means the same; 1 without one.
  // A HEIF grid in rows (HeifRows) turns by its irot and imir, given as one of these; other
  // HEIFs have 1: their decoder applies their transforms.
  int Orientation = 1;
  // What the decoder's memory depends on beside the size. JPEG: the bytes of the whole
  // picture's coefficients, which libjpeg keeps for a progressive frame or one whose first
  // scan lacks a component (also when no scan is found); 0 for a frame it decodes in one
  // pass. PNG: the colour type and bit depth of IHDR, and whether it is interlaced (Adam7),
  // which DecodePngRows does not give as rows.
  uint64_t JpegCoefficientBytes = 0;
  int PngColourType = 0;
  int PngBitDepth = 0;
  bool PngInterlaced = false;
  // The components of a JPEG's frame: 1 grey, 3 colour, 4 CMYK or YCCK; and the sampling
  // factors of the first four as the frame stores them (horizontal << 4 | vertical), which
  // size libjpeg's rows.
  int JpegComponents = 0;
  uint8_t JpegSampling[4] = {0, 0, 0, 0};
  // WebP: the image is lossless (VP8L), has an alpha channel, or is an animation.
  bool WebpLossless = false;
  bool WebpAlpha = false;
  bool WebpAnimated = false;
  // TIFF: the first page's photometric interpretation, and the most heap its decode holds
  // beside the file's bytes and the rows it gives (TiffRowDecodeBytes), whole picture or
  // rows.
  int TiffPhotometric = -1;
  uint64_t TiffDecodeBytes = 0;
  // The pages the file holds, of which the first is converted (a TIFF's directories).
  int64_t Pages = 1;
  // The bits of a HEIF's samples (8 to 16), which its decoded planes hold, and the size of
  // its tiles when it is a grid of them (0 for one picture).
  int HeifBitDepth = 0;
  int64_t HeifTileWidth = 0;
  int64_t HeifTileHeight = 0;
  // A HEIF grid whose decoder gives its stored rows a row of tiles at a time (HeifDecoder.h
  // says which grids); whether the image has an alpha plane; the bytes of its boxes that
  // libheif reads to open it, which size each context that reads it.
  bool HeifRows = false;
  bool HeifAlpha = false;
  uint64_t HeifBoxBytes = 0;
  // Colours stated as code points (ITU-T H.273, a HEIF's nclx): the colour primaries and
  // the transfer characteristics; 0 where the file states none.
  int ColourPrimaries = 0;
  int TransferCharacteristics = 0;
};

// What a picture's samples are, and so what a colour profile of it must describe: a
// JPEG's components, a PNG's colour type, a TIFF's photometric interpretation; BMP, GIF
// and WebP pictures are colour.
enum class PictureColours { Rgb, Grey, Cmyk };
PictureColours ColoursOf(const PictureHeader& header);

// Reads the header of the picture that starts at the stream's position; the position
// is restored. False when the bytes start no picture of a known format or end before
// its size. The orientation is looked for where it belongs: in the segments before a
// JPEG's frame, in the chunks before a PNG's image data, in a WebP's chunks, in a TIFF's
// first directory. With `metadata`, the blocks kept for outputs are read too (a JPEG's
// segments up to its first scan, a PNG's chunks before its image data, a HEIF's Exif and
// XMP items and colour profile, a WebP's chunks, a TIFF's profile and XMP tags); a broken
// one is left out.
bool ReadPictureHeader(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata = nullptr);
