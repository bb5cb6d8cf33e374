#pragma once
// Our reader of GIF files: the first image, drawn on the file's logical screen.
#include <cstddef>
#include <cstdint>

#include "image/Bitmap.h"

// An Rgb24 picture of the logical screen, or none. The screen starts in the background
// colour; the first image is drawn on it, clipped to it, and nothing after the first image
// is decoded (the blocks of every image must still be whole). Indices beyond the colour
// table are black; without any table they are grey levels. Transparent pixels keep their
// table colour. LZW minimum code sizes 1 to 11 are read; pixel data that ends early or
// holds a code not yet defined gives none. With `keepAlpha`, a first image with a
// transparent index also gets an opacity (Bitmap::Alpha): 0 at its transparent pixels and
// on the screen around it, 255 elsewhere; the colours stay as without it.
BitmapPtr DecodeGif(const uint8_t* data, size_t size, bool keepAlpha = false);
