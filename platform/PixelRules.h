#pragma once
// How pixels of the stored formats become 24-bit ones, by the rules of the Windows graphics
// system, so that the host's stand-in and readers give what Windows gives.
#include <cstdint>

namespace platform {

// One colour channel of a bit-field pixel (16 or 32 bits), given by its mask.
class MaskChannel {
 public:
  explicit MaskChannel(uint32_t mask) {
    if (!mask) return;
    while (!((mask >> Shift) & 1)) ++Shift;
    while (Bits < 32 - Shift && ((mask >> (Shift + Bits)) & 1)) ++Bits;
  }
  // The channel widened to 8 bits as GDI does: its bits repeated from the top (five bits
  // abcde give abcdeabc); a channel of 8 bits or more keeps its top 8.
  uint8_t Widen(uint32_t pixel) const {
    if (Bits == 0) return 0;
    const uint32_t v = (pixel >> Shift) & (Bits == 32 ? ~0u : (1u << Bits) - 1);
    if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
    uint32_t out = 0;
    int filled = 0;
    for (; filled < 8; filled += Bits) out = (out << Bits) | v;
    return static_cast<uint8_t>(out >> (filled - 8));
  }
  // An 8-bit value put into the channel as GDI does: its top bits.
  uint32_t Narrow(uint8_t value) const {
    if (Bits == 0) return 0;
    const uint32_t v = Bits >= 8 ? uint32_t(value) << (Bits - 8) : uint32_t(value) >> (8 - Bits);
    return v << Shift;
  }

 private:
  int Shift = 0;
  int Bits = 0;
};

// The palette index of pixel x of a row of 1, 4 or 8 bits per pixel, most significant
// bits first.
inline unsigned IndexAt(const uint8_t* row, int32_t x, int bits) {
  const int perByte = 8 / bits;
  const int shift = (perByte - 1 - x % perByte) * bits;
  return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}

}  // namespace platform
