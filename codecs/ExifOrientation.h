#pragma once
// The orientation tag (0x0112) of an Exif block: how the stored pixels are to be turned
// to show the picture upright. Read from IFD0 of the TIFF structure alone, every offset
// and count checked against the block.
#include <cstddef>
#include <cstdint>

// 1 (as stored) to 8, the values of the tag; 1 for a block that is missing, malformed, or
// holds no such tag or one out of range. `tiff` starts at the TIFF header ("II*\0" or
// "MM\0*"), as in a JPEG's APP1 after "Exif\0\0" and in a PNG's eXIf chunk.
int ExifOrientation(const uint8_t* tiff, size_t size);

// Orientations 5 to 8 swap the sides.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
