#pragma once
// Turning a decoded picture the way its Exif orientation says it is to be shown.
#include "image/Bitmap.h"

// Turns the picture (and its opacity, when it has one) to show upright for
// `orientation` (the Exif values: 1 as stored,
// 2 mirrored, 3 half turn, 4 flipped, 5 transposed, 6 quarter turn clockwise, 7
// transverse, 8 quarter turn counter-clockwise); it ends in Rgb24, untouched for 1.
// Mirrors and the half turn work in place; 5 to 8 swap the sides through one copy, and
// the stored picture goes once the copy is made. False when the rows or the copy cannot
// be had, the picture then as it was.
bool TurnUpright(BitmapPtr& picture, int orientation);
