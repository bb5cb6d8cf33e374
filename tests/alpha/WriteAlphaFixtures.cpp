// Writes the transparent fixtures into FOLDER/in and their scalar reference conversions
// into FOLDER/reference, for the Pillow check and the cross-build comparison:
//   write_alpha_fixtures FOLDER
// reference/NAME-ZOOM-rgba.raw holds the conversion with its opacity (R, G, B, A a pixel,
// rows top first); NAME-ZOOM-RRGGBB.raw the conversion flattened onto that colour (R, G, B).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/alpha/AlphaFixtures.h"

namespace {

bool Write(const std::filesystem::path& path, const alphatest::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_alpha_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / "in");
  std::filesystem::create_directories(folder / "reference");
  const struct {
    const char* Name;
    uint8_t Rgb[3];
  } backgrounds[] = {{"ffffff", {255, 255, 255}}, {"008080", {0, 128, 128}}};
  for (const alphatest::Fixture& f : alphatest::Fixtures()) {
    if (!Write(folder / "in" / f.Name, f.File)) return 1;
    BitmapPtr decoded = alphatest::DecodeWithAlpha(f.File);
    if (!decoded) return 1;
    const std::string stem = f.Name.substr(0, f.Name.find('.'));
    for (const char* zoom : {"0.5", "1.5"}) {
      const double z = std::stod(zoom);
      const int32_t w = static_cast<int32_t>(decoded->Width() * z), h = static_cast<int32_t>(decoded->Height() * z);
      const std::string base = stem + "-" + zoom + "-";
      if (!Write(folder / "reference" / (base + "rgba.raw"), alphatest::ReferenceResize(f.File, w, h).Pixels)) return 1;
      for (const auto& b : backgrounds) {
        const alphatest::Rgba flat = alphatest::ReferenceResize(f.File, w, h, b.Rgb);
        alphatest::Bytes rgb;
        for (size_t i = 0; i < flat.Pixels.size(); i += 4) rgb.insert(rgb.end(), &flat.Pixels[i], &flat.Pixels[i] + 3);
        if (!Write(folder / "reference" / (base + b.Name + ".raw"), rgb)) return 1;
      }
    }
  }
  return 0;
}
