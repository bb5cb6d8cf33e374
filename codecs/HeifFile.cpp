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

// libheif reads through a context's own position; the shared stream moves under a lock.
int64_t ReaderPosition(void* user) { return static_cast<int64_t>(static_cast<HeifStreamContext*>(user)->Position); }

int ReaderRead(void* data, size_t size, void* user) {
  auto* context = static_cast<HeifStreamContext*>(user);
  HeifSharedFile& file = *context->File;
  const std::lock_guard<std::mutex> lock(file.Reading);
  const uint64_t at = file.Begin + context->Position;
  if ((file.Stream.Position() != at && !file.Stream.Seek(at)) || !file.Stream.Read(data, size)) return 1;
  context->Position += size;
  context->BytesRead += size;
  return 0;
}

int ReaderSeek(int64_t position, void* user) {
  auto* context = static_cast<HeifStreamContext*>(user);
  const HeifSharedFile& file = *context->File;
  if (position < 0 || static_cast<uint64_t>(position) > file.Stream.Size() - file.Begin) return 1;
  context->Position = static_cast<uint64_t>(position);
  return 0;
}

heif_reader_grow_status ReaderWait(int64_t size, void* user) {
  const HeifSharedFile& file = *static_cast<HeifStreamContext*>(user)->File;
  return size >= 0 && static_cast<uint64_t>(size) <= file.Stream.Size() - file.Begin
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

// libheif keeps a pointer to the table as long as the context.
const heif_reader StreamReader = [] {
  heif_reader reader{};
  reader.reader_api_version = 1;
  reader.get_position = ReaderPosition;
  reader.read = ReaderRead;
  reader.seek = ReaderSeek;
  reader.wait_for_file_size = ReaderWait;
  return reader;
}();

// A turn or mirror as the matrix that takes stored coordinates (about the centre, y down)
// to upright ones.
struct Turn {
  int A = 1, B = 0, C = 0, D = 1;  // x' = A x + B y, y' = C x + D y
  Turn Then(const Turn& next) const {
    return {next.A * A + next.B * C, next.A * B + next.B * D, next.C * A + next.D * C, next.C * B + next.D * D};
  }
  bool operator==(const Turn& o) const { return A == o.A && B == o.B && C == o.C && D == o.D; }
};

// Exif's orientations 1 to 8 as such matrices.
const Turn ExifTurns[8] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                           {0, 1, 1, 0},  {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};

// An item's transforms, composed in the order libheif applies them. Not Known with a clean
// aperture or a transform of another kind.
struct ItemTransforms {
  bool Known = true;
  int Count = 0;
  bool QuarterTurn = false;
  Turn Total;
};

ItemTransforms TransformsOf(const heif_context* context, heif_item_id item) {
  ItemTransforms t;
  const int count = heif_item_get_transformation_properties(context, item, nullptr, 0);
  if (count <= 0) return t;
  std::vector<heif_property_id> ids(static_cast<size_t>(count));
  t.Count = heif_item_get_transformation_properties(context, item, ids.data(), count);
  for (int i = 0; i < t.Count; ++i) {
    const heif_item_property_type type = heif_item_get_property_type(context, item, ids[static_cast<size_t>(i)]);
    if (type == heif_item_property_type_transform_rotation) {
      const int angle = heif_item_get_property_transform_rotation_ccw(context, item, ids[static_cast<size_t>(i)]);
      if (angle % 90 != 0 || angle < 0 || angle > 270) t.Known = false;
      t.QuarterTurn = t.QuarterTurn || angle == 90 || angle == 270;
      for (int q = 0; q < angle / 90; ++q) t.Total = t.Total.Then(ExifTurns[7]);
    } else if (type == heif_item_property_type_transform_mirror) {
      const heif_transform_mirror_direction axis =
          heif_item_get_property_transform_mirror(context, item, ids[static_cast<size_t>(i)]);
      if (axis == heif_transform_mirror_direction_vertical)
        t.Total = t.Total.Then(ExifTurns[3]);
      else if (axis == heif_transform_mirror_direction_horizontal)
        t.Total = t.Total.Then(ExifTurns[1]);
      else
        t.Known = false;
    } else {
      t.Known = false;
    }
  }
  return t;
}

bool HasTransforms(const heif_context* context, heif_item_id item) {
  return heif_item_get_transformation_properties(context, item, nullptr, 0) != 0;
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

bool HeifStreamContext::Open(HeifSharedFile& file, int tileThreads) {
  File = &file;
  Position = BytesRead = 0;
  Context.reset(heif_context_alloc());
  if (!Context) return false;
  heif_context_set_max_decoding_threads(Context.get(), tileThreads);
  const bool read = heif_context_read_from_reader(Context.get(), &StreamReader, this, nullptr).code == heif_error_Ok;
  Opened = BytesRead;
  return read;
}

bool TilesShareChroma(const heif_image_handle* image) {
  heif_image_tiling tiling{};
  heif_colorspace space = heif_colorspace_undefined;
  heif_chroma chroma = heif_chroma_undefined;
  if (heif_image_handle_get_image_tiling(image, 0, &tiling).code != heif_error_Ok ||
      uint64_t(tiling.num_columns) * tiling.num_rows <= 1 ||
      heif_image_handle_get_preferred_decoding_colorspace(image, &space, &chroma).code != heif_error_Ok)
    return false;
  return ((chroma == heif_chroma_420 || chroma == heif_chroma_422) && tiling.tile_width % 2 != 0) ||
         (chroma == heif_chroma_420 && tiling.tile_height % 2 != 0);
}

HeifGridRows GridRowsOf(heif_context* context, const heif_image_handle* image) {
  HeifGridRows rows;
  const heif_item_id id = heif_image_handle_get_item_id(image);
  heif_image_tiling tiling{};
  if (heif_item_get_item_type(context, id) != heif_fourcc('g', 'r', 'i', 'd') ||
      heif_image_handle_get_image_tiling(image, 0, &tiling).code != heif_error_Ok)
    return rows;
  const int64_t width = heif_image_handle_get_ispe_width(image), height = heif_image_handle_get_ispe_height(image);
  if (uint64_t(tiling.num_columns) * tiling.num_rows <= 1 || tiling.tile_width == 0 || tiling.tile_height == 0 ||
      width <= 0 || height <= 0 || tiling.image_width != uint64_t(width) || tiling.image_height != uint64_t(height) ||
      uint64_t(tiling.tile_width) * tiling.num_columns < uint64_t(width) ||
      uint64_t(tiling.tile_height) * tiling.num_rows < uint64_t(height))
    return rows;
  const ItemTransforms own = TransformsOf(context, id);
  heif_colorspace space = heif_colorspace_undefined;
  heif_chroma chroma = heif_chroma_undefined;
  if (!own.Known || heif_image_handle_get_preferred_decoding_colorspace(image, &space, &chroma).code != heif_error_Ok)
    return rows;
  if (TilesShareChroma(image)) return rows;
  // libheif turns and mirrors the whole grid's planes before it converts their colours, and
  // subsampled planes of odd sides (and 4:2:2's on a quarter turn) go to 4:4:4 first, which
  // interpolates colours that the stored tiles' conversion repeats; with alpha, the alpha
  // image is turned by its own transforms, not the colours'.
  if (own.Count > 0) {
    const bool subsampled = chroma == heif_chroma_420 || chroma == heif_chroma_422;
    if (!subsampled && chroma != heif_chroma_444 && chroma != heif_chroma_monochrome) return rows;
    if (subsampled && (width % 2 != 0 || height % 2 != 0)) return rows;
    if (chroma == heif_chroma_422 && own.QuarterTurn) return rows;
    if (heif_image_handle_has_alpha_channel(image)) return rows;
  }
  const int auxiliaries = heif_image_handle_get_number_of_auxiliary_images(image, 0);
  if (auxiliaries > 0) {
    std::vector<heif_item_id> ids(static_cast<size_t>(auxiliaries));
    const int listed = heif_image_handle_get_list_of_auxiliary_image_IDs(image, 0, ids.data(), auxiliaries);
    for (int i = 0; i < listed; ++i)
      if (HasTransforms(context, ids[static_cast<size_t>(i)])) return rows;
  }
  // The whole grid is converted as its first tile's colours say and applies each tile's own
  // transforms; the tiles in rows are each their own and come as stored.
  int firstBits[2] = {0, 0};
  heif_colorspace firstSpace = heif_colorspace_undefined;
  heif_chroma firstChroma = heif_chroma_undefined;
  for (uint32_t ty = 0; ty < tiling.num_rows; ++ty)
    for (uint32_t tx = 0; tx < tiling.num_columns; ++tx) {
      heif_item_id tile = 0;
      heif_image_handle* handle = nullptr;
      if (heif_image_handle_get_grid_image_tile_id(image, 0, tx, ty, &tile).code != heif_error_Ok ||
          HasTransforms(context, tile) || heif_context_get_image_handle(context, tile, &handle).code != heif_error_Ok)
        return rows;
      const HeifHandlePtr owned(handle);
      const int bits[2] = {heif_image_handle_get_luma_bits_per_pixel(handle),
                           heif_image_handle_get_chroma_bits_per_pixel(handle)};
      heif_colorspace tileSpace = heif_colorspace_undefined;
      heif_chroma tileChroma = heif_chroma_undefined;
      if (heif_image_handle_get_preferred_decoding_colorspace(handle, &tileSpace, &tileChroma).code != heif_error_Ok)
        return rows;
      if (tx == 0 && ty == 0) {
        firstBits[0] = bits[0], firstBits[1] = bits[1];
        firstSpace = tileSpace, firstChroma = tileChroma;
      } else if (bits[0] != firstBits[0] || bits[1] != firstBits[1] || tileSpace != firstSpace ||
                 tileChroma != firstChroma) {
        return rows;
      }
    }
  for (int o = 0; o < 8; ++o)
    if (own.Total == ExifTurns[o]) rows.Orientation = o + 1;
  rows.Rows = true;
  rows.Tiling = tiling;
  return rows;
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
  HeifSharedFile file(stream);
  HeifStreamContext context;
  if (!context.Open(file, 0)) return false;
  HeifHandlePtr image = PrimaryHeifImage(context.Get());
  if (!image) return false;
  header.TransformedWidth = heif_image_handle_get_width(image.get());
  header.TransformedHeight = heif_image_handle_get_height(image.get());
  header.Width = heif_image_handle_get_ispe_width(image.get());
  header.Height = heif_image_handle_get_ispe_height(image.get());
  if (header.TransformedWidth <= 0 || header.TransformedHeight <= 0) return false;
  header.HeifBitDepth = std::max({8, heif_image_handle_get_luma_bits_per_pixel(image.get()),
                                  heif_image_handle_get_chroma_bits_per_pixel(image.get())});
  header.HeifAlpha = heif_image_handle_has_alpha_channel(image.get()) != 0;
  header.HeifBoxBytes = context.OpeningBytes();
  heif_image_tiling tiling{};
  if (heif_image_handle_get_image_tiling(image.get(), 0, &tiling).code == heif_error_Ok &&
      uint64_t(tiling.num_columns) * tiling.num_rows > 1) {
    header.HeifTileWidth = tiling.tile_width;
    header.HeifTileHeight = tiling.tile_height;
  }
  // A grid in rows comes as stored: its transforms are an orientation of its rows.
  const HeifGridRows rows = GridRowsOf(context.Get(), image.get());
  if (rows.Rows) {
    header.HeifRows = true;
    header.Orientation = rows.Orientation;
    header.TransformedWidth = header.TransformedHeight = 0;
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
