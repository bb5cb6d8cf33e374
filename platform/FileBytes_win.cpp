/*
 * Maps a disk file for reading and keeps just the view's address and length, which Close needs to
 * release it. Open drops the previous view first, so a failure leaves the object empty.
 */
#include "platform/FileBytes.h"

#include <windows.h>

#include "platform/Gdi_win.h"

namespace platform {

FileBytes::~FileBytes() { Close(); }

bool FileBytes::Open(const std::string& path, uint64_t maxBytes) {
  Close();
  KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size) ||
      static_cast<uint64_t>(size.QuadPart) > maxBytes || static_cast<uint64_t>(size.QuadPart) > SIZE_MAX)
    return false;
  // Windows cannot map a file of zero length, so an empty one succeeds here with a null pointer
  // and size 0.
  if (size.QuadPart == 0) return true;
  // The view holds the file and the mapping; their handles can go at once.
  KernelHandle mapping(CreateFileMappingA(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return false;
  void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
  if (!view) return false;
  Bytes = static_cast<const uint8_t*>(view);
  Length = static_cast<size_t>(size.QuadPart);
  return true;
}

void FileBytes::Close() {
  if (Bytes) UnmapViewOfFile(Bytes);
  Bytes = nullptr;
  Length = 0;
}

}  // namespace platform
