#pragma once
// The resampler benches' picture: smooth with some noise, so neither flat nor pure noise.
#include <cstdint>

#include "image/Bitmap.h"

inline BitmapPtr SyntheticPicture(int32_t width, int32_t height) {
  BitmapPtr b = Bitmap::Create(width, height);
  b->SetEncoding(PixelEncoding::Rgb24);
  uint64_t state = 0x243F6A8885A308D3ull;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = b->Row(y);
    for (int32_t x = 0; x < 3 * width; ++x) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // A smooth picture with some noise, so neither flat nor pure noise.
      row[x] = uint8_t(((x / 3) * 255 / width + y * 255 / height) / 2 + (state >> 61));
    }
  }
  return b;
}
