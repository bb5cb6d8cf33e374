// Writes the JPEG forms that cameras and editors make into a folder, for the comparison of
// the builds' output bytes:  write_jpeg_forms FOLDER
#include <cstdio>
#include <string>

#include "tests/loader/PictureFixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_jpeg_forms FOLDER\n");
    return 2;
  }
  for (const fixtures::JpegForm& form : fixtures::CameraAndEditorForms()) {
    const fixtures::Bytes bytes = fixtures::EncodeJpeg(form);
    const std::string path = std::string(argv[1]) + "/" + form.Name + ".jpg";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "write_jpeg_forms: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
