#pragma once
// The header of a HEIF file (HEIC, AVIF, a camera's HIF): its file type box, and through
// libheif's reading of its boxes, without decoding anything, the primary image's size,
// transforms, sample depth, colours and metadata.
#include <cstddef>
#include <cstdint>

#include "codecs/PictureHeader.h"
#include "codecs/PictureMetadata.h"
#include "platform/ReadStream.h"

// The first bytes that FormatOf looks at for brands: a file type box's brands beyond them
// are not seen. Phones and cameras list theirs within the first 40.
constexpr size_t HeifBrandBytes = 64;

// The bytes start with a file type box (ftyp) whose major or a compatible brand is one of
// HEIF's still pictures or sequences, with HEVC or AV1 or codec-neutral.
bool HasHeifBrand(const uint8_t* bytes, size_t size);

// The grid tiles that libheif decodes at once, each on a thread of its own (or 1, on the
// loading thread).
int HeifTilesAtOnce();

// From the stream's position (the file type box): the primary image's stored size (ispe),
// its size after its transforms, its bit depth, its nclx colours; with `metadata` its Exif
// (without the item's offset prefix) and XMP items and its ICC profile. The Exif
// orientation is not taken: the file's transforms say how its picture is turned. False
// when libheif finds no primary image.
bool ReadHeifHeader(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata);
