// Writes the PngSuite table the decoder tests of both builds compare to: for every
// file that is not an x*.png, what libspng's samples give by the decoder's rules.
// Usage: png_make_suite_table CORPUS/pngsuite OUTPUT
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "SpngReference.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PNGSUITE_FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && name[0] != 'x') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) return 1;
  std::fprintf(out,
               "# PngSuite as the decoder shows it: libspng's samples reduced by the decoder's rules\n"
               "# (made by png_make_suite_table). name width height encoding crc32-of-top-down-RGB\n");
  for (const std::string& name : names) {
    pngtest::ReferencePicture ref;
    std::string error;
    if (!pngtest::ReferenceDecode(pngtest::ReadFileBytes(std::string(argv[1]) + "/" + name), ref, error)) {
      std::fprintf(stderr, "%s: libspng: %s\n", name.c_str(), error.c_str());
      return 1;
    }
    std::fprintf(out, "%s %u %u %s %08x\n", name.c_str(), ref.Width, ref.Height,
                 ref.Indexed ? "Indexed8" : "Rgb24", pngtest::Crc(ref.Rgb));
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
