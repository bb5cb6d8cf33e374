// Writes the tagged pictures of the colour check into a folder:
//   write_colour_fixtures FOLDER
// Converted: p3, adobe-rgb, prophoto (JPEG and PNG), grey-22 (JPEG and PNG), cmyk (JPEG).
// Kept as stored: untagged and srgb ones. Kept as stored with a note: every broken-*.
// FOLDER/profiles/ gets the profiles themselves.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/colour/ColourFixtures.h"

using namespace fixtures;

namespace {

// A failed open leaves the stream in its failed state and the write then does nothing, so the
// single test at the end covers both steps.
bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// One segment, numbered 1 of 1, holds the whole profile. The components pick the picture: 1 for
// grey, 3 for colour, 4 for CMYK. The profile need not match them, and the broken-grey-on-colour
// entry relies on that.
Bytes Jpeg(int components, const Bytes& profile) {
  return WithSegments(ColourJpeg(components), IccSegments(profile, 1, {1}));
}

Bytes Png(bool grey, const Bytes& profile) { return WithChunkAfterHeader(ColourPng(grey), IccpChunk(profile)); }

}  // namespace

// Every picture is built in memory before the first is written. The exit code is 2 for wrong
// arguments, 1 for a file that cannot be written and 0 when the whole list is on disk.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_colour_fixtures FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  std::error_code error;
  // Creating the subfolder creates FOLDER too. The error is not examined here: without the folder
  // the first entry, which goes into profiles/, cannot be opened, and the loop below reports it.
  std::filesystem::create_directories(folder + "profiles", error);
  const Bytes p3 = DisplayP3Profile(), adobe = AdobeRgbProfile(), prophoto = ProPhotoProfile();
  const Bytes grey = Grey22Profile(), cmyk = CmykProfile(), srgb = SrgbProfile();
  // Names are relative to FOLDER. A new entry needs only its name and its bytes here.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"profiles/display-p3.icc", p3},
      {"profiles/adobe-rgb.icc", adobe},
      {"profiles/prophoto.icc", prophoto},
      {"profiles/grey-22.icc", grey},
      {"profiles/cmyk.icc", cmyk},
      {"p3.jpg", Jpeg(3, p3)},
      {"p3.png", Png(false, p3)},
      // In three chunks, stored out of order: the numbers give the order.
      {"p3-chunks.jpg", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {2, 3, 1}))},
      {"adobe-rgb.jpg", Jpeg(3, adobe)},
      {"adobe-rgb.png", Png(false, adobe)},
      {"prophoto.jpg", Jpeg(3, prophoto)},
      {"prophoto.png", Png(false, prophoto)},
      {"grey-22.jpg", Jpeg(1, grey)},
      {"grey-22.png", Png(true, grey)},
      {"cmyk.jpg", Jpeg(4, cmyk)},
      {"srgb.jpg", Jpeg(3, srgb)},
      {"srgb.png", Png(false, srgb)},
      {"untagged.jpg", ColourJpeg(3)},
      {"untagged.png", ColourPng(false)},
      {"untagged-cmyk.jpg", ColourJpeg(4)},
      {"broken-tag-table.jpg", Jpeg(3, WithTagTablePastTheEnd(p3))},
      {"broken-zero-size.jpg", Jpeg(3, WithZeroSize(p3))},
      {"broken-empty.jpg", Jpeg(3, Bytes{})},
      {"broken-chunk-missing.jpg", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {1, 3}))},
      {"broken-chunk-doubled.jpg", WithSegments(ColourJpeg(3), IccSegments(p3, 3, {1, 2, 2, 3}))},
      {"broken-chunk-beyond.jpg", WithSegments(ColourJpeg(3), IccSegments(p3, 2, {1, 2, 3}))},
      {"broken-cut.png", Png(false, Bytes(p3.begin(), p3.begin() + long(p3.size() / 2)))},
      {"broken-crc.png", WithChunkAfterHeader(ColourPng(false), IccpChunk(p3, true))},
      {"broken-too-large.jpg", WithSegments(ColourJpeg(3), IccSegments(PaddedTo(p3, (size_t(4) << 20) + 1), 80,
                                                                        [] {
                                                                          // The list holds the numbers 1 to 80, as chunks
                                                                          // count from 1. After the ICC marker a JPEG segment
                                                                          // has room for 65519 bytes of profile, so 4 MiB and
                                                                          // one byte (4194305) needs at least 65 segments.
                                                                          // With 80 the chunks fit, and the size is what sets
                                                                          // this file apart.
                                                                          std::vector<int> all;
                                                                          for (int i = 1; i <= 80; ++i) all.push_back(i);
                                                                          return all;
                                                                        }()))},
      {"broken-grey-on-colour.jpg", Jpeg(3, grey)},
      {"broken-colour-on-grey.png", Png(true, p3)},
      {"broken-device-link.jpg", Jpeg(3, DeviceLinkProfile())},
  };
  // The first failure ends the run, and files written before it stay in the folder.
  for (const auto& [name, bytes] : files) {
    if (!Write(folder + name, bytes)) {
      std::fprintf(stderr, "write_colour_fixtures: cannot write %s%s\n", folder.c_str(), name.c_str());
      return 1;
    }
  }
  return 0;
}
