// JPEG, GIF and BMP through the system's OLE picture service. The picture keeps its
// bitmap; the Bitmap handed out borrows the handle and holds the picture alive.
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlwapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/BmpFile.h"
#include "codecs/GifFile.h"
#include "codecs/PictureLoader.h"
#include "platform/RasterLayout.h"
#include "platform/ReadStream.h"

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

 protected:
  // The pixels have been converted into rows of the Bitmap's own: the picture, and the
  // memory of its bitmap, can go now rather than with the Bitmap.
  void BorrowedHandleDropped() override { Picture.Reset(); }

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

// The whole file, for the formats checked here before the service reads them (GIFs
// are small; the limit only keeps a mislabelled giant out of memory).
bool ReadWhole(ReadStream& file, std::vector<uint8_t>& bytes) {
  if (file.Size() > platform::RasterBudgetBytes || !file.Seek(0)) return false;
  bytes.resize(static_cast<size_t>(file.Size()));
  return bytes.empty() || file.Read(bytes.data(), bytes.size());
}

// The service crashes on a GIF without any colour table. Such a file gets a global table
// of 256 grey levels, as the indices are shown without one; nothing else changes.
std::vector<uint8_t> WithGreyTable(const std::vector<uint8_t>& gif, const GifLayout& layout) {
  std::vector<uint8_t> patched(gif.begin(), gif.begin() + static_cast<ptrdiff_t>(layout.GlobalTableOffset));
  patched[10] = static_cast<uint8_t>(patched[10] | 0x80 | 0x07);
  for (int i = 0; i < 256; ++i) patched.insert(patched.end(), 3, static_cast<uint8_t>(i));
  patched.insert(patched.end(), gif.begin() + static_cast<ptrdiff_t>(layout.GlobalTableOffset), gif.end());
  return patched;
}

// A stream over bytes of our own, for a file the service is given changed.
bool StreamOverBytes(const std::vector<uint8_t>& bytes, ComRef<IStream>& stream) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return false;
  void* at = GlobalLock(memory);
  if (at) std::memcpy(at, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  if (!at || FAILED(CreateStreamOnHGlobal(memory, TRUE, stream.Receive()))) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

// GDI takes BMP rows from the loaded file without checking that they are there, and
// headers this program would refuse, so a cut or odd file would come back as a picture
// of whatever memory follows its bytes. Only a BMP that the program's own reader would
// take goes to the service. A GIF must be whole, with a size and an image.
// `replacement` receives the bytes the service is to read instead of the file, if any.
bool CheckedForTheService(const std::string& fileName, std::vector<uint8_t>& replacement) {
  std::unique_ptr<ReadStream> file = OpenFileStream(fileName);
  if (!file) return false;
  uint8_t magic[4] = {};
  if (file->Size() < sizeof magic || !file->Read(magic, sizeof magic)) return true;
  if (magic[0] == 'B' && magic[1] == 'M') return BmpFileReadable(*file);
  if (std::memcmp(magic, "GIF8", 4) != 0) return true;
  std::vector<uint8_t> bytes;
  GifLayout layout;
  if (!ReadWhole(*file, bytes) || !ParseGif(bytes.data(), bytes.size(), layout)) return false;
  if (!layout.HasGlobalTable && !layout.ImageHasLocalTable) replacement = WithGreyTable(bytes, layout);
  return true;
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
  std::vector<uint8_t> replacement;
  if (!CheckedForTheService(fileName, replacement)) return nullptr;

  ComRef<IStream> stream;
  LONG size = 0;
  if (replacement.empty()) {
    SHCreateStreamOnFileA(fileName.c_str(), STGM_READ, stream.Receive());
    size = FileSizeOf(fileName);
  } else if (StreamOverBytes(replacement, stream)) {
    size = static_cast<LONG>(replacement.size());
  }
  if (!stream) return nullptr;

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
