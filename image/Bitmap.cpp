#include "image/Bitmap.h"

#include <cstring>
#include <limits>
#include <new>

Bitmap::~Bitmap() { Bitmap::Destroy(); }

std::unique_ptr<Bitmap> Bitmap::Create(int32_t width, int32_t height) {
  std::unique_ptr<Bitmap> b(new Bitmap);
  b->WidthValue = width;
  b->HeightValue = height;
  if (!b->IsEmpty()) {
    b->DeviceForm = true;
    b->DevicePending = true;
    b->OwnsHandle = true;
  }
  return b;
}

platform::BitmapHandle Bitmap::Handle() {
  if (DevicePending) {
    DevicePending = false;
    HandleValue = platform::CreateScreenBitmap(WidthValue, HeightValue);
  }
  return HandleValue;
}

uint16_t Bitmap::BitsOf(PixelEncoding encoding) {
  switch (encoding) {
    case PixelEncoding::Indexed1: return 1;
    case PixelEncoding::Indexed4: return 4;
    case PixelEncoding::Indexed8: return 8;
    case PixelEncoding::Rgb555:
    case PixelEncoding::Rgb565: return 16;
    case PixelEncoding::Rgb24: return 24;
    case PixelEncoding::Rgb32: return 32;
    default: return 0;
  }
}

PixelEncoding Bitmap::Encoding() const {
  if (DeviceForm || !InfoBlock || !Rows) return PixelEncoding::Device;
  const platform::BitmapInfoHeader& h = InfoBlock->Header;
  if (h.Compression != 0) {
    const uint32_t* m = InfoBlock->Masks();
    if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) return PixelEncoding::Rgb565;
    if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return PixelEncoding::Rgb555;
    return PixelEncoding::Other;
  }
  switch (h.BitCount) {
    case 1: return PixelEncoding::Indexed1;
    case 4: return PixelEncoding::Indexed4;
    case 8: return PixelEncoding::Indexed8;
    case 16: return PixelEncoding::Rgb555;
    case 24: return PixelEncoding::Rgb24;
    case 32: return PixelEncoding::Rgb32;
    default: return PixelEncoding::Other;
  }
}

void Bitmap::MakeHeader(platform::BitmapInfo& info, uint16_t bits) const {
  std::memset(&info, 0, sizeof info);
  info.Header = platform::InfoHeaderFor(WidthValue, HeightValue, bits);
}

void Bitmap::SetEncoding(PixelEncoding encoding) {
  if (IsEmpty() || Encoding() == encoding) return;
  // Rows never go back to device form: nothing in the program asks for it.
  const uint16_t bits = BitsOf(encoding);
  if (bits == 0) return;

  auto info = std::make_unique<platform::BitmapInfo>();
  MakeHeader(*info, bits);
  if (encoding == PixelEncoding::Rgb565) {
    info->Header.Compression = 3;
    info->Masks()[0] = 0xF800, info->Masks()[1] = 0x07E0, info->Masks()[2] = 0x001F;
  }
  if (WidthValue < 0 || HeightValue < 0 || !platform::RasterFits(WidthValue, HeightValue, bits))
    return;
  const int32_t stride = StrideFor(WidthValue, bits);
  const size_t bytes = static_cast<size_t>(platform::RasterBytes(WidthValue, HeightValue, bits));
  // Rows start as zeros: the content of a device bitmap nobody has drawn on (or one
  // the platform could not make) is undefined, and zero pad bytes keep files alike.
  void* rows = platform::AllocateZeroedRows(bytes);
  if (!rows) return;

  if (!HandleValue && !DeviceForm && Rows) {
    if (!GiveRowsAHandle()) {
      platform::FreeRows(rows);
      return;
    }
  }
  if (HandleValue && !platform::ConvertToRows(HandleValue, *info, rows)) {
    platform::FreeRows(rows);
    return;
  }
  // The conversion may fill in the image size; the rest of the header stays ours.
  const uint32_t sizeImage = info->Header.SizeImage;
  MakeHeader(*info, bits);
  info->Header.SizeImage = sizeImage;
  if (encoding == PixelEncoding::Rgb565) {
    info->Header.Compression = 3;
    info->Masks()[0] = 0xF800, info->Masks()[1] = 0x07E0, info->Masks()[2] = 0x001F;
  }

  ReleaseContent();
  InfoBlock = std::move(info);
  Rows = rows;
  RowsBelongToHandle = false;
  Stride = stride;
}

// Rows without a handle get a DIB section of their own, so the platform can convert them.
bool Bitmap::GiveRowsAHandle() {
  void* bits = nullptr;
  platform::BitmapHandle h = platform::CreateDibSection(*InfoBlock, &bits);
  if (!h) return false;
  std::memcpy(bits, Rows, static_cast<size_t>(Stride) * static_cast<size_t>(HeightValue));
  if (!RowsBelongToHandle) platform::FreeRows(Rows);
  Rows = bits;
  RowsBelongToHandle = true;
  HandleValue = h;
  OwnsHandle = true;
  return true;
}

void Bitmap::AdoptHandle(platform::BitmapHandle handle) {
  // The base teardown only: a derived bitmap keeps what it holds beside the handle.
  Bitmap::Destroy();
  if (!handle) return;
  platform::HandleDescription d;
  if (!platform::DescribeHandle(handle, d) || d.Width <= 0 || d.Height <= 0) return;
  // A top-down section is left to the platform's conversion, which turns it into
  // the bottom-up rows every user of Bitmap::Row expects.
  const bool rows = d.IsDibSection && d.Bits && !d.TopDown;
  // Allocated before the handle is taken: when memory runs out, the handle stays the
  // caller's.
  std::unique_ptr<platform::BitmapInfo> info = rows ? std::make_unique<platform::BitmapInfo>() : nullptr;
  WidthValue = d.Width;
  HeightValue = d.Height;
  HandleValue = handle;
  OwnsHandle = true;
  if (rows) {
    InfoBlock = std::move(info);
    MakeHeader(*InfoBlock, d.BitsPerPixel);
    std::memcpy(InfoBlock->Masks(), d.Masks, sizeof d.Masks);
    Rows = d.Bits;
    RowsBelongToHandle = true;
    Stride = StrideFor(WidthValue, d.BitsPerPixel);
  } else {
    DeviceForm = true;
  }
}

bool Bitmap::SaveBmp(const std::string& path) {
  if (IsEmpty()) return false;
  platform::OutputFile file;
  return file.Create(path) && WriteBmp(file);
}

bool Bitmap::WriteBmp(platform::OutputFile& file) {
  if (IsEmpty()) return false;
  if (DeviceForm) SetEncoding(PixelEncoding::Rgb24);
  if (!InfoBlock || !Rows) return false;

  const platform::BitmapInfoHeader& h = InfoBlock->Header;
  const uint32_t paletteBytes = h.BitCount <= 8 ? 4u << h.BitCount : 0;
  const uint32_t maskBytes = h.Compression == 3 ? 12 : 0;
  const uint64_t rowBytes = static_cast<uint64_t>(Stride) * static_cast<uint64_t>(HeightValue);
  const uint32_t offset = 14 + 40 + paletteBytes + maskBytes;
  if (rowBytes + offset > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t fileSize = static_cast<uint32_t>(offset + rowBytes);

  uint8_t fileHeader[14] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) fileHeader[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, fileSize);
  put32(10, offset);
  // The image size is always the rows' size, as GDI's conversions leave it, so every
  // build writes the same bytes whichever way the rows were made.
  platform::BitmapInfoHeader header = h;
  header.SizeImage = static_cast<uint32_t>(rowBytes);

  const uint64_t start = file.Position();
  const bool written = file.Write(fileHeader, sizeof fileHeader) &&
                       file.Write(&header, sizeof header) &&
                       file.Write(InfoBlock->Palette, paletteBytes + maskBytes) &&
                       file.Write(Rows, static_cast<size_t>(rowBytes));
  if (!written) file.SeekTo(start);
  return written;
}

void Bitmap::ReleaseContent() {
  if (Rows && !RowsBelongToHandle) platform::FreeRows(Rows);
  if (HandleValue && OwnsHandle) platform::DeleteHandle(HandleValue);
  HandleValue = nullptr;
  Rows = nullptr;
  RowsBelongToHandle = false;
  InfoBlock.reset();
  DeviceForm = false;
  DevicePending = false;
  Stride = 0;
}

bool Bitmap::MakeAlpha(uint8_t value) {
  Alpha.clear();
  if (IsEmpty() || WidthValue < 0 || HeightValue < 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(WidthValue) * static_cast<uint64_t>(HeightValue);
  if (bytes > std::numeric_limits<size_t>::max() / 2) return false;
  try {
    Alpha.assign(static_cast<size_t>(bytes), value);
  } catch (const std::bad_alloc&) {
    Alpha.clear();
    return false;
  }
  return true;
}

void Bitmap::DropOpaqueAlpha() {
  for (uint8_t a : Alpha)
    if (a != 255) return;
  std::vector<uint8_t>().swap(Alpha);
}

void Bitmap::Destroy() {
  std::vector<uint8_t>().swap(Alpha);
  ReleaseContent();
  WidthValue = 0;
  HeightValue = 0;
}
