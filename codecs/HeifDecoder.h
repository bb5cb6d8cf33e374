#pragma once
// HEIF files through libheif: HEIC (HEVC through libde265), AVIF (AV1 through dav1d), a
// camera's HIF, the same library and settings in both builds.
#include <cstddef>
#include <cstdint>

#include "codecs/PictureHeader.h"
#include "image/Bitmap.h"
#include "image/RowSink.h"
#include "platform/ReadStream.h"

// Samples deeper than 8 bits are rounded to the nearest 8-bit level (a 10-bit v to
// (255 v + 511) / 1023); alpha is dropped unless `keepAlpha`: then an image with an alpha
// plane (libheif's auxiliary alpha image) keeps it, rounded alike, and colours stored
// multiplied by it (premultiplied alpha) are divided back.

// A grid of tiles (a phone's HEIC: 512 x 512 HEVC tiles) gives its stored rows to `sink` a
// row of tiles at a time, from the file at the stream's position, which libheif reads as
// it needs it: each tile is decoded and converted to RGB by libheif as a tile of the grid
// (heif_image_handle_decode_image_tile), the tiles of a row on HeifTilesAtOnce threads,
// each with a context of its own. The sink begins once the first row of tiles is decoded.
// Its irot and imir are the header's Orientation, left to the sink. Which grids come so:
// those whose tiles give exactly the bytes of libheif's whole grid (GridRowsOf: no clean
// aperture; no tile, alpha or other auxiliary image with transforms of its own; tiles of
// one coded form, that share no chroma samples; with transforms, no alpha, and 4:4:4 or
// monochrome, or subsampled planes of even sides and no quarter turn of 4:2:2, which
// libheif would interpolate). False for any other file (a single picture is decoded
// whole), a damaged one, or a sink that refuses or stops.
bool DecodeHeifRows(ReadStream& file, RowSink& sink, bool keepAlpha = false);

// What DecodeHeifRows holds beside the sink's rows for a header of a grid in rows: the
// contexts, a row of tiles converted, and each tile thread's decode in flight (the codec's
// picture, libheif's planes and their converted copy); the maximum of uint64_t for others.
uint64_t HeifRowDecodeBytes(const PictureHeader& header);

// An Rgb24 picture of the file's primary image, or none. A grid in rows comes through
// DecodeHeifRows, as stored (its orientation is the caller's, as for a JPEG); any other
// image through DecodeHeifImage.
BitmapPtr DecodeHeif(const uint8_t* data, size_t size, bool applyTransforms, bool keepAlpha = false);

// The primary image decoded whole by libheif (a grid's tiles put together), or none. With
// `applyTransforms` the file's rotation, mirror and clean aperture are applied as libheif
// applies them; without, the stored pixels come as they are. A damaged file gives none, as
// does an image larger than the raster budget, before libheif decodes anything of it. The
// tiles of a grid go to HeifTilesAtOnce threads, but for tiles that share chroma samples
// (TilesShareChroma, HeifContext.h), whose bytes depend on the order they are put together:
// on the decoding thread, in order.
BitmapPtr DecodeHeifImage(const uint8_t* data, size_t size, bool applyTransforms, bool keepAlpha = false);
