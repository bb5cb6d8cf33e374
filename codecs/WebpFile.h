#pragma once
// The chunks of a WebP file (a RIFF form of type "WEBP"), walked with every size checked
// against the form and the file; nothing is decoded.
#include "codecs/PictureHeader.h"
#include "codecs/PictureMetadata.h"
#include "platform/ReadStream.h"

// Reads the form that starts at the stream's position: the size (a simple file's VP8 or
// VP8L chunk gives its one image's, an extended file's VP8X chunk its canvas), whether the
// image is lossless, has alpha or is an animation, and from the first EXIF chunk of an
// extended file its orientation. False when the bytes are no WebP form or end before the
// size. With `metadata`, that chunk's TIFF block (a leading "Exif\0\0" taken off), the
// first XMP chunk's packet and the first ICCP chunk's profile are kept; blocks beyond
// their limits are passed over, a profile beyond its limit is marked broken. The walk
// ends at the end of the form or of the file, or at the first chunk that does not fit.
bool ReadWebpHeader(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata);
