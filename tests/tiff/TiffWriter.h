#pragma once
// TIFF files written in memory by the product's own libtiff, for the cases that need
// pictures larger than the fixtures or in forms of the test's choosing: strips of any
// size, tiles, planes, each compression. The samples follow a pattern of gradients and
// edges (PatternSample), so a decode can be checked against it.
#include <cstdint>
#include <vector>

#include <tiffio.h>

namespace tifftest {

struct TiffForm {
  uint32_t Width = 64, Height = 48;
  uint16_t Samples = 3, Bits = 8;
  uint16_t Photometric = PHOTOMETRIC_RGB, Compression = COMPRESSION_NONE;
  uint16_t Planar = PLANARCONFIG_CONTIG;
  uint16_t Predictor = 1;
  uint32_t RowsPerStrip = 0;  // 0: the whole picture in one strip
  uint32_t TileSide = 0;      // tiles of this side instead of strips when not 0
  bool Alpha = false;         // the last sample is unassociated alpha
};

// Sample `c` of pixel (x, y) in the form's bits.
uint32_t PatternSample(const TiffForm& form, uint32_t x, uint32_t y, unsigned c);

// The file's bytes; empty when libtiff does not write the form.
std::vector<uint8_t> WriteTiff(const TiffForm& form);

}  // namespace tifftest
