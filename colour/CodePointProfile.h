#pragma once
// Colours stated by code points (ITU-T H.273: colour primaries and transfer
// characteristics, as a HEIF's nclx box and video streams give them) made into an ICC
// profile, so they are converted to sRGB as an embedded profile is.
#include <cstdint>
#include <vector>

// PQ (16) and HLG (18): light levels beyond what an sRGB picture shows.
inline bool IsHdrTransfer(int transfer) { return transfer == 16 || transfer == 18; }

// An RGB matrix-shaper profile made with lcms2 from the primaries' chromaticities, their
// white point and the transfer's tone curve; empty where the colours are sRGB's. Primaries
// 1 (BT.709, sRGB's) and 2 (unspecified) are sRGB's, as are primaries this does not know;
// transfers 1 and 6 (BT.709's, which sRGB pictures are written with), 2 (unspecified) and
// 13 (sRGB's) are taken as sRGB's curve, as are the HDR ones (the picture converted as if it
// were SDR) and those this does not know.
std::vector<uint8_t> ProfileOfCodePoints(int primaries, int transfer);
