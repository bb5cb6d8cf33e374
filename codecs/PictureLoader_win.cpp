// JPEG, GIF and BMP through the system's OLE picture service. The picture keeps its
// bitmap; the Bitmap handed out borrows the handle and holds the picture alive.
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlwapi.h>

#include <memory>
#include <new>

#include "codecs/BmpFile.h"
#include "codecs/PictureLoader.h"

namespace {

// One counted reference to a COM object, released exactly once.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  // A reference of our own to an object someone else holds.
  void Share(T* object) {
    if (object) object->AddRef();
    Reset();
    Ptr = object;
  }
  void Reset() {
    T* object = Ptr;
    Ptr = nullptr;
    if (object) object->Release();
  }
  // For calls that hand out a new reference through an out parameter.
  T** Receive() {
    Reset();
    return &Ptr;
  }
  T* Get() const { return Ptr; }
  T* operator->() const { return Ptr; }
  explicit operator bool() const { return Ptr != nullptr; }

 private:
  T* Ptr = nullptr;
};

// A Bitmap over the bitmap of a picture object. The handle stays the picture's: it is
// deleted when the last reference to the picture goes, so the reference held here is
// what keeps the pixels valid.
class PictureBitmap final : public Bitmap {
 public:
  // Holds its own reference to the picture and borrows the picture's bitmap; empty
  // when the handle cannot be described.
  static std::unique_ptr<PictureBitmap> Make(IPicture* picture, HBITMAP handle) {
    std::unique_ptr<PictureBitmap> b(new PictureBitmap);
    b->Picture.Share(picture);
    b->AdoptHandle(handle);
    b->OwnsHandle = false;
    return b;
  }

  ~PictureBitmap() override { PictureBitmap::Destroy(); }

  void Destroy() override {
    Picture.Reset();
    Bitmap::Destroy();
  }

 private:
  PictureBitmap() = default;

  ComRef<IPicture> Picture;
};

// Low 32 bits of the file's size, 0 when it is not found.
LONG FileSizeOf(const std::string& fileName) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(fileName.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return static_cast<LONG>(data.nFileSizeLow);
}

// Larger files are left to the service unchecked: the 32-bit program could not hold
// their pixels anyway.
constexpr DWORD MaxCheckedBytes = DWORD(1) << 29;

// GDI takes a BMP's rows from the loaded file without checking that they are all
// there, so a cut file would come back as a picture of whatever memory follows the
// file's bytes. Such a file is refused before the service sees it; the stream is left
// at its start.
bool IsCutBmp(IStream* stream, LONG size) {
  const DWORD length = static_cast<DWORD>(size);
  uint8_t magic[2] = {0, 0};
  ULONG got = 0;
  bool cut = false;
  if (length >= 2 && length <= MaxCheckedBytes && SUCCEEDED(stream->Read(magic, 2, &got)) &&
      got == 2 && magic[0] == 'B' && magic[1] == 'M') {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
    if (bytes) {
      bytes[0] = magic[0], bytes[1] = magic[1];
      got = 0;
      stream->Read(bytes.get() + 2, length - 2, &got);
      cut = BmpIsCut(bytes.get(), 2 + static_cast<size_t>(got));
    }
  }
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return cut;
}

// The picture's bitmap handle, or none for a picture without one or of another kind
// (icon, metafile).
HBITMAP BitmapOf(IPicture* picture) {
  SHORT type = PICTYPE_UNINITIALIZED;
  if (FAILED(picture->get_Type(&type)) || type != PICTYPE_BITMAP) return nullptr;
  OLE_HANDLE handle = 0;
  if (FAILED(picture->get_Handle(&handle)) || handle == 0) return nullptr;
  HGDIOBJ object = reinterpret_cast<HGDIOBJ>(static_cast<UINT_PTR>(handle));
  if (GetObjectType(object) != OBJ_BITMAP) return nullptr;
  return static_cast<HBITMAP>(object);
}

}  // namespace

BitmapPtr LoadPicture(const std::string& fileName) {
  ComRef<IStream> stream;
  SHCreateStreamOnFileA(fileName.c_str(), STGM_READ, stream.Receive());
  if (!stream) return nullptr;

  const LONG size = FileSizeOf(fileName);
  if (IsCutBmp(stream.Get(), size)) return nullptr;

  ComRef<IPicture> picture;
  OleLoadPicture(stream.Get(), size, FALSE, IID_IPicture,
                 reinterpret_cast<void**>(picture.Receive()));
  if (!picture) return nullptr;

  HBITMAP handle = BitmapOf(picture.Get());
  if (!handle) return nullptr;
  std::unique_ptr<PictureBitmap> result = PictureBitmap::Make(picture.Get(), handle);
  if (result->IsEmpty()) return nullptr;
  return result;
}
