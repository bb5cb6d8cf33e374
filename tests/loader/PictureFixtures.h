#pragma once
// Small GIF and JPEG files made in code for the loader's tests: a GIF writer with an LZW
// encoder of any minimum code size, and JPEGs in the forms cameras and editors write,
// through libjpeg-turbo's encoder.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// --- GIF -------------------------------------------------------------------------

// LZW of `indices` as a GIF stores it: the minimum code size, then the codes (a clear code
// first, a clear code whenever the table is full, the end code last unless `endCode` is
// false) in sub-blocks, then the empty sub-block.
Bytes GifPixelData(const Bytes& indices, int minimumCodeSize, bool endCode = true);

struct GifImage {
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlaced = false;
  Bytes LocalTable;  // R,G,B triples; empty for none (a power of two entries otherwise)
  Bytes PixelData;   // GifPixelData, or anything a test wants in its place
};

// A GIF89a file: the screen, its table (R,G,B triples, a power of two entries; empty for
// none) and background index, the images, the trailer.
Bytes GifFile(uint16_t screenWidth, uint16_t screenHeight, const Bytes& globalTable, uint8_t background,
              const std::vector<GifImage>& images);

// --- JPEG ------------------------------------------------------------------------

struct JpegForm {
  std::string Name;  // for the file and the test's trace
  int Width = 64, Height = 48;
  int Components = 3;           // 1 grey, 3 YCbCr, 4 CMYK (Adobe, inverted)
  int LumaAcross = 2, LumaDown = 2;  // 2 x 2: 4:2:0, 2 x 1: 4:2:2, 1 x 1: 4:4:4
  bool Progressive = false;
  bool Optimized = false;       // Huffman tables made for the picture
  bool Arithmetic = false;
  int RestartRows = 0;          // a restart marker every so many MCU rows
  int RestartBlocks = 0;        // or every so many MCUs
  bool Ycck = false;            // four components stored as YCCK
  int Quality = 85;
};

// A picture of gradients and sharp edges in the given form.
Bytes EncodeJpeg(const JpegForm& form);

// A 16 x 8 JPEG with the given segments (marker, data) after its start of image.
Bytes JpegWithSegments(const std::vector<std::pair<uint8_t, Bytes>>& segments);

// The forms a cross-build comparison covers.
std::vector<JpegForm> CameraAndEditorForms();

// A baseline JPEG damaged as files are in the field, in ways libjpeg only warns about
// (filling the picture's rest with grey), and changed in a way that is no damage.
struct DamagedJpegs {
  Bytes HalfScanThenEnd;    // half of the scan, then the end marker
  Bytes HalfScan;           // half of the scan, then nothing
  Bytes OnesInScan;         // a run of 1 bits, which is no Huffman code, early in the scan
  Bytes RestartOutOfOrder;  // the third restart marker out of order; empty without three
  Bytes LeftOverBytes;      // bytes left over before the end marker: no damage
};
DamagedJpegs DamageJpeg(const Bytes& plain);

}  // namespace fixtures
