#pragma once
// Pictures tagged with a colour profile, brought to sRGB (what a BMP holds and what every
// viewer assumes of an untagged file) through lcms2, the same library in both builds.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/PictureHeader.h"
#include "image/Bitmap.h"

// Tables that convert whole rows without lcms2's per-pixel formatters (SrgbConversion.cpp).
struct SrgbTables;

// One profile's transform to sRGB, 8 bits in and out: perceptual where the profile has
// that intent, relative colorimetric otherwise. Made once per distinct profile and used
// by several threads at once (it keeps no state between calls).
class SrgbConversion {
 public:
  SrgbConversion(void* transform, PictureColours colours, std::unique_ptr<const SrgbTables> tables);
  ~SrgbConversion();
  SrgbConversion(const SrgbConversion&) = delete;
  SrgbConversion& operator=(const SrgbConversion&) = delete;

  PictureColours Colours;

  // An Rgb24 picture in place, its rows shared among a few threads. A grey profile reads
  // the first sample of each pixel (a grey picture's three are equal). The colours only:
  // a transparent picture's opacity (Bitmap::Alpha) stays as it is.
  void ConvertPicture(Bitmap& picture) const;
  // One row of `count` pixels in place, as ConvertPicture converts each of its rows.
  void ConvertRow(uint8_t* bgr, int32_t count) const;
  // `count` pixels of inks (cyan, magenta, yellow, black; 0 is no ink) to blue, green, red.
  void ConvertInks(const uint8_t* inks, uint8_t* bgr, int32_t count) const;

 private:
  // With 3 x count bytes of `scratch` where the conversion has no tables.
  void ConvertRow(uint8_t* bgr, int32_t count, uint8_t* scratch) const;

  void* Transform;
  std::unique_ptr<const SrgbTables> Tables;
};

// What a picture's profile asks of its conversion.
struct ProfileConversion {
  // The profile cannot be used (cut, too large, refused by lcms2, or for other colours
  // than the picture holds): the stored numbers are taken as they are.
  bool Unusable = false;
  // None when there is nothing to do: no profile, or sRGB's own.
  std::shared_ptr<const SrgbConversion> Conversion;
};

// The conversion for `profile` (empty: none) on a picture of `colours`. Transforms are
// kept for the profiles seen last, so a batch of one camera's photos makes one.
ProfileConversion ConversionToSrgb(const std::vector<uint8_t>& profile, PictureColours colours);
