#pragma once
// libspng as an independent decoder: the file's own samples, reduced by the rules of
// our decoder (host only).
#include <string>

#include "PngTestSupport.h"

namespace pngtest {

struct ReferencePicture {
  uint32_t Width = 0, Height = 0;
  bool Indexed = false;  // the decoder's output is Indexed8 (else Rgb24)
  Bytes Rgb;             // top-down R,G,B
};

// False when libspng refuses the file.
bool ReferenceDecode(const Bytes& png, ReferencePicture& out, std::string& error);

}  // namespace pngtest
