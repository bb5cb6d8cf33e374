// Decodes one PNG file from its file stream, as the pipeline does, and prints the
// raster size and the largest chunk, so that the peak resident memory measured
// around it (/usr/bin/time -v) can be set against raster + largest chunk + 4 MiB.
//   png_peak_memory FILE [--no-decode]
#include <cstdio>
#include <cstring>
#include <fstream>

#include "codecs/PngDecoder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--no-decode]\n", argv[0]);
    return 2;
  }
  // Largest chunk, read from the file's chunk headers.
  uint64_t largest = 0;
  {
    std::ifstream in(argv[1], std::ios::binary);
    in.seekg(8);
    unsigned char h[8];
    while (in.read(reinterpret_cast<char*>(h), 8)) {
      const uint64_t length = uint64_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
      if (length > largest) largest = length;
      in.seekg(std::streamoff(length + 4), std::ios::cur);
    }
  }
  if (argc > 2 && std::strcmp(argv[2], "--no-decode") == 0) return 0;
  std::unique_ptr<ReadStream> stream = OpenFileStream(argv[1]);
  BitmapPtr picture;
  const int status = stream ? DecodePng(*stream, picture) : -1;
  if (status != PngOk) {
    std::fprintf(stderr, "decode failed: %d\n", status);
    return 1;
  }
  const uint64_t raster = uint64_t(picture->RowStride()) * uint64_t(picture->Height());
  std::printf("raster_bytes %llu\nlargest_chunk %llu\nbound_kib %llu\n", (unsigned long long)raster,
              (unsigned long long)largest, (unsigned long long)((raster + largest) / 1024 + 4096));
  return 0;
}
