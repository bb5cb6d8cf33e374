// Where one file's time goes in a conversion, step by step, as the worker does it:
// decode (the loader, by the file's first bytes), conversion to 24-bit rows, resample to the
// target size, its colours to sRGB (for a file with a profile; the transform is made in the
// first run and taken from the cache after), write as BMP, and write as JPEG (quality 90,
// 4:2:0, put on the disk as the pipeline does). Built in both builds; the Windows one runs
// under Wine. With --decode it only decodes (in rows where the format gives them), each
// file once (the caller repeats the run and reads its peak memory from outside).
//   pictrim_file_steps WIDTH HEIGHT FILE... (times in ms, the best of 3 runs per file)
//   pictrim_file_steps --decode FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "codecs/BitmapRowSink.h"
#include "codecs/JpegEncoder.h"
#include "codecs/PictureLoader.h"
#include "colour/SrgbConversion.h"
#include "image/Resampler.h"
#include "platform/Files.h"
#include "platform/ReadStream.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point& mark) {
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
  mark = now;
  return ms;
}

// Decodes each file once, in rows where its format gives them, else whole, and says how
// long it took, or why there is no picture. Exit status 1 when some file gave none.
int DecodeEach(int count, char** files) {
  std::printf("%-40s %10s %s\n", "file", "decode", "picture");
  int status = 0;
  for (int i = 0; i < count; ++i) {
    Clock::time_point mark = Clock::now();
    int32_t width = 0, height = 0;
    const char* how = "whole";
    const char* failure = "no picture: unreadable, or too large to hold";
    try {
      std::unique_ptr<ReadStream> file = OpenFileWindow(files[i]);
      PictureHeader header;
      if (file && ReadPictureHeader(*file, header) && GivesRows(header)) {
        how = "rows";
        DroppedRowSink rows;
        if (DecodePictureRows(*file, header, rows, nullptr, false) && rows.Rows == rows.Form.Height)
          width = rows.Form.Width, height = rows.Form.Height;
      } else if (BitmapPtr picture = LoadPicture(files[i])) {
        width = picture->Width(), height = picture->Height();
      }
    } catch (const std::bad_alloc&) {
      failure = "no memory for the picture";
    }
    const double decode = Since(mark);
    if (width == 0) {
      std::printf("%-40s %10s %s\n", files[i], "-", failure);
      status = 1;
      continue;
    }
    std::printf("%-40s %10.1f %dx%d (%s)\n", files[i], decode, static_cast<int>(width), static_cast<int>(height), how);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--decode") == 0) return DecodeEach(argc - 2, argv + 2);
  if (argc < 4) {
    std::fprintf(stderr, "usage: pictrim_file_steps WIDTH HEIGHT FILE...\n       pictrim_file_steps --decode FILE...\n");
    return 2;
  }
  const int32_t width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  std::printf("%-40s %8s %8s %8s %8s %8s %8s\n", "file", "decode", "rows", "resample", "colours", "write",
              "jpeg");
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
      Clock::time_point mark = Clock::now();
      BitmapPtr picture = LoadPicture(path);
      if (!picture) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
      }
      const double decode = Since(mark);
      picture->SetEncoding(PixelEncoding::Rgb24);
      const double rows = Since(mark);
      BitmapPtr target = Bitmap::Create(width, height);
      if (!Resample(*picture, *target, Lanczos3Kernel, 3.0f)) return 1;
      const double resample = Since(mark);
      std::unique_ptr<ReadStream> stream = OpenFileStream(path);
      PictureHeader header;
      PictureMetadata metadata;
      if (stream && ReadPictureHeader(*stream, header, &metadata)) {
        const ProfileConversion colours = ConversionToSrgb(metadata.IccProfile, ColoursOf(header));
        if (colours.Conversion) colours.Conversion->ConvertPicture(*target);
      }
      const double colours = Since(mark);
      if (!target->SaveBmp("file-steps-output.bmp")) return 1;
      const double write = Since(mark);
      {
        platform::OutputFile file;
        if (!file.Create("file-steps-output.jpg") || !WriteJpeg(*target, JpegOptions{}, PictureMetadata{}, file) ||
            !file.Flush())
          return 1;
      }
      const double jpeg = Since(mark);
      const double took[6] = {decode, rows, resample, colours, write, jpeg};
      for (int k = 0; k < 6; ++k) best[k] = std::min(best[k], took[k]);
    }
    std::printf("%-40s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", path.c_str(), best[0], best[1], best[2], best[3],
                best[4], best[5]);
  }
  std::remove("file-steps-output.bmp");
  std::remove("file-steps-output.jpg");
  return 0;
}
