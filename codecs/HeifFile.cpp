#include "codecs/HeifFile.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "codecs/ByteOrder.h"
#include "codecs/HeifContext.h"
#include "platform/Threads.h"

namespace {

// HEIF's image and sequence brands, MIAF's, and those of HEVC and AV1 pictures in them.
const char* const HeifBrands[] = {"mif1", "mif2", "msf1", "miaf", "heic", "heix", "heim", "heis", "hevc",
                                  "hevx", "hevm", "hevs", "avif", "avis", "avio", "MA1A", "MA1B"};

bool IsHeifBrand(const uint8_t* brand) {
  for (const char* known : HeifBrands)
    if (std::memcmp(brand, known, 4) == 0) return true;
  return false;
}

// libheif decodes a grid's tiles on threads of its own. The read-ahead already converts
// files on its helpers beside the worker's, each on one core, so the tiles get a share of
// the cores as if five files were decoded at once: none on up to 9 cores, where the tiles
// are decoded on the loading thread (0) and the files in parallel keep every core busy,
// and a few on more, so that one file alone does not wait on one core.
int TileThreads() {
  constexpr unsigned SharedLoads = 5;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned loads = std::min(SharedLoads, 1 + static_cast<unsigned>(platform::FileHelperThreads()));
  const unsigned share = cores / loads;
  return share >= 2 ? static_cast<int>(share) : 0;
}

// libheif reads the file's boxes through the stream, from the position it was given at.
struct StreamReading {
  ReadStream& Stream;
  uint64_t Begin;
};

int64_t ReaderPosition(void* user) {
  auto* reading = static_cast<StreamReading*>(user);
  return static_cast<int64_t>(reading->Stream.Position() - reading->Begin);
}

int ReaderRead(void* data, size_t size, void* user) {
  return static_cast<StreamReading*>(user)->Stream.Read(data, size) ? 0 : 1;
}

int ReaderSeek(int64_t position, void* user) {
  auto* reading = static_cast<StreamReading*>(user);
  if (position < 0) return 1;
  return reading->Stream.Seek(reading->Begin + static_cast<uint64_t>(position)) ? 0 : 1;
}

heif_reader_grow_status ReaderWait(int64_t size, void* user) {
  auto* reading = static_cast<StreamReading*>(user);
  return size >= 0 && static_cast<uint64_t>(size) <= reading->Stream.Size() - reading->Begin
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

// Exif and XMP items beyond this are passed over, as a JPEG's and a PNG's are.
constexpr size_t MaxKeptItemBytes = size_t(1) << 20;

// The first metadata item of the type (and content type, for "mime"), or nothing.
std::vector<uint8_t> MetadataItem(const heif_image_handle* image, const char* type, const char* contentType) {
  const int count = heif_image_handle_get_number_of_metadata_blocks(image, type);
  if (count <= 0) return {};
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int listed = heif_image_handle_get_list_of_metadata_block_IDs(image, type, ids.data(), count);
  for (int i = 0; i < listed; ++i) {
    if (contentType && std::strcmp(heif_image_handle_get_metadata_content_type(image, ids[i]), contentType) != 0)
      continue;
    const size_t size = heif_image_handle_get_metadata_size(image, ids[i]);
    if (size == 0 || size > MaxKeptItemBytes) return {};
    std::vector<uint8_t> bytes(size);
    if (heif_image_handle_get_metadata(image, ids[i], bytes.data()).code != heif_error_Ok) return {};
    return bytes;
  }
  return {};
}

// An Exif item starts with the offset of its TIFF header from the end of that number.
std::vector<uint8_t> TiffOfExifItem(const std::vector<uint8_t>& item) {
  if (item.size() < 4) return {};
  const uint64_t offset = BigEndian32(item.data());
  if (offset >= item.size() - 4) return {};
  return std::vector<uint8_t>(item.begin() + 4 + static_cast<ptrdiff_t>(offset), item.end());
}

void ReadHeifMetadata(const heif_image_handle* image, PictureMetadata& metadata) {
  metadata.Exif = TiffOfExifItem(MetadataItem(image, "Exif", nullptr));
  metadata.Xmp = MetadataItem(image, "mime", "application/rdf+xml");
  const size_t profileBytes = heif_image_handle_get_raw_color_profile_size(image);
  if (profileBytes > MaxIccProfileBytes) {
    metadata.IccProfileBroken = true;
  } else if (profileBytes > 0) {
    std::vector<uint8_t> profile(profileBytes);
    if (heif_image_handle_get_raw_color_profile(image, profile.data()).code == heif_error_Ok)
      metadata.IccProfile = std::move(profile);
    else
      metadata.IccProfileBroken = true;
  }
}

}  // namespace

int HeifTilesAtOnce() { return std::max(1, TileThreads()); }

HeifContextPtr MakeHeifContext() {
  HeifContextPtr context(heif_context_alloc());
  if (context) heif_context_set_max_decoding_threads(context.get(), TileThreads());
  return context;
}

HeifHandlePtr PrimaryHeifImage(heif_context* context) {
  heif_image_handle* image = nullptr;
  if (heif_context_get_primary_image_handle(context, &image).code != heif_error_Ok) return nullptr;
  return HeifHandlePtr(image);
}

bool HasHeifBrand(const uint8_t* bytes, size_t size) {
  if (size < 16 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return false;
  const uint32_t boxBytes = BigEndian32(bytes);
  if (boxBytes < 16) return false;
  if (IsHeifBrand(bytes + 8)) return true;
  // The minor version at 12, the compatible brands from 16 to the end of the box.
  const size_t end = std::min<size_t>({boxBytes, size, HeifBrandBytes});
  for (size_t at = 16; at + 4 <= end; at += 4)
    if (IsHeifBrand(bytes + at)) return true;
  return false;
}

bool ReadHeifHeader(ReadStream& stream, PictureHeader& header, PictureMetadata* metadata) {
  HeifContextPtr context = MakeHeifContext();
  if (!context) return false;
  StreamReading reading{stream, stream.Position()};
  heif_reader reader{};
  reader.reader_api_version = 1;
  reader.get_position = ReaderPosition;
  reader.read = ReaderRead;
  reader.seek = ReaderSeek;
  reader.wait_for_file_size = ReaderWait;
  if (heif_context_read_from_reader(context.get(), &reader, &reading, nullptr).code != heif_error_Ok) return false;
  HeifHandlePtr image = PrimaryHeifImage(context.get());
  if (!image) return false;
  header.TransformedWidth = heif_image_handle_get_width(image.get());
  header.TransformedHeight = heif_image_handle_get_height(image.get());
  header.Width = heif_image_handle_get_ispe_width(image.get());
  header.Height = heif_image_handle_get_ispe_height(image.get());
  if (header.TransformedWidth <= 0 || header.TransformedHeight <= 0) return false;
  header.HeifBitDepth = std::max({8, heif_image_handle_get_luma_bits_per_pixel(image.get()),
                                  heif_image_handle_get_chroma_bits_per_pixel(image.get())});
  heif_image_tiling tiling{};
  if (heif_image_handle_get_image_tiling(image.get(), 0, &tiling).code == heif_error_Ok &&
      uint64_t(tiling.num_columns) * tiling.num_rows > 1) {
    header.HeifTileWidth = tiling.tile_width;
    header.HeifTileHeight = tiling.tile_height;
  }
  // libheif may hand out a profile with its error too: it is freed either way.
  heif_color_profile_nclx* nclx = nullptr;
  const bool stated = heif_image_handle_get_nclx_color_profile(image.get(), &nclx).code == heif_error_Ok;
  const HeifNclxPtr owned(nclx);
  if (stated && nclx) {
    header.ColourPrimaries = nclx->color_primaries;
    header.TransferCharacteristics = nclx->transfer_characteristics;
  }
  if (metadata) ReadHeifMetadata(image.get(), *metadata);
  return true;
}
