#pragma once
// Colour profiles made with lcms2's own API, the files tagged with them, and the broken
// forms a file can hold: for the colour suite and the fixtures of the Pillow check.
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Matrix-shaper RGB profiles: Display P3 (P3 primaries, D65, sRGB's curve), Adobe RGB
// (1998) (its primaries, D65, gamma 563/256), ProPhoto (its primaries, D50, gamma 1.8),
// and sRGB as lcms2 makes it.
Bytes DisplayP3Profile();
Bytes AdobeRgbProfile();
Bytes ProPhotoProfile();
Bytes SrgbProfile();
// A grey profile of gamma 2.2.
Bytes Grey22Profile();
// A CMYK printer profile: a table from inks to Lab (perceptual intent), of a plain ink
// model with a slightly warm black.
Bytes CmykProfile();
// A device link, which describes no picture's colours.
Bytes DeviceLinkProfile();

// The profile with its tag count raised so the tag table runs past its end.
Bytes WithTagTablePastTheEnd(Bytes profile);
// The profile with the size in its header set to 0.
Bytes WithZeroSize(Bytes profile);
// The profile padded beyond `bytes` with unused bytes, for a profile too large.
Bytes PaddedTo(Bytes profile, size_t bytes);

// The APP2 segments of a JPEG profile split into `chunks` parts, numbered 1..count;
// `order` lists the parts to write (numbers from 1), so parts can be left out or doubled.
Bytes IccSegments(const Bytes& profile, int chunks, const std::vector<int>& order);
// The JPEG with the segments right after its start of image.
Bytes WithSegments(const Bytes& jpeg, const Bytes& segments);
// A PNG's iCCP chunk holding the profile; `damageCrc` stores a wrong CRC.
Bytes IccpChunk(const Bytes& profile, bool damageCrc = false);
// The PNG with the chunk right after its IHDR.
Bytes WithChunkAfterHeader(const Bytes& png, const Bytes& chunk);

// Pictures of saturated gradients, hard edges and a grey ramp, 96 x 64: a JPEG of 3
// (RGB), 1 (grey) or 4 (CMYK, Adobe's inverted form) components at quality 95, 4:4:4;
// an 8-bit RGB or grey PNG.
Bytes ColourJpeg(int components);
Bytes ColourPng(bool grey);

}  // namespace fixtures
