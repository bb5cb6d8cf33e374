// Writes the profiles that the TIFF fixtures carry, made by the colour suite's lcms2 code:
//   write_tiff_profiles FOLDER  ->  FOLDER/cmyk.icc, FOLDER/rgb.icc (Adobe RGB)
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/colour/ColourFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_tiff_profiles FOLDER\n");
    return 2;
  }
  for (const auto& [name, profile] : {std::make_pair("cmyk.icc", fixtures::CmykProfile()),
                                      std::make_pair("rgb.icc", fixtures::AdobeRgbProfile())}) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
    if (!out) return 1;
  }
  return 0;
}
