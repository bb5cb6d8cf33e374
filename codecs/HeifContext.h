#pragma once
// What the HEIF header reader and decoder share: libheif's handles owned, a context with
// the program's thread bound, contexts that read a file through a stream, and the rule
// that says whether a primary image comes in rows of tiles.
#include <cstdint>
#include <memory>
#include <mutex>

#include <libheif/heif.h>
#include <libheif/heif_items.h>
#include <libheif/heif_properties.h>

#include "platform/ReadStream.h"

struct HeifContextRelease {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifNclxRelease {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
using HeifContextPtr = std::unique_ptr<heif_context, HeifContextRelease>;
using HeifHandlePtr = std::unique_ptr<heif_image_handle, HeifHandleRelease>;
using HeifImagePtr = std::unique_ptr<heif_image, HeifImageRelease>;
using HeifNclxPtr = std::unique_ptr<heif_color_profile_nclx, HeifNclxRelease>;

// A context whose grid tiles are decoded on a bounded number of threads (libheif's own
// limits on sizes and counts as they are); none when libheif cannot make one.
HeifContextPtr MakeHeifContext();

// The primary image of a context that has read a file; none when it has no such image.
HeifHandlePtr PrimaryHeifImage(heif_context* context);

// A file from a stream's position, that several contexts may read at once (from the
// threads that decode their tiles), each at its own position.
struct HeifSharedFile {
  explicit HeifSharedFile(ReadStream& stream) : Stream(stream), Begin(stream.Position()) {}
  ReadStream& Stream;
  const uint64_t Begin;
  std::mutex Reading;
};

// A context over a shared file, which libheif reads through its reader interface as it
// needs it: the boxes when it opens, a picture's coded data when it decodes it. libheif
// keeps the reader, so the context cannot move.
class HeifStreamContext {
 public:
  HeifStreamContext() = default;
  HeifStreamContext(const HeifStreamContext&) = delete;
  HeifStreamContext& operator=(const HeifStreamContext&) = delete;

  // Reads the file's boxes; false when libheif refuses them. Tiles of a grid decoded whole
  // go to `tileThreads` threads (0: on the decoding thread).
  bool Open(HeifSharedFile& file, int tileThreads);
  heif_context* Get() const { return Context.get(); }
  // The bytes libheif read to open the file: its boxes, which size the context.
  uint64_t OpeningBytes() const { return Opened; }

  // Where this context reads; for the reader's callbacks.
  HeifSharedFile* File = nullptr;
  uint64_t Position = 0;
  uint64_t BytesRead = 0;

 private:
  uint64_t Opened = 0;
  // Freed before the reader's state above, which it reads through.
  HeifContextPtr Context;
};

// A grid of tiles that start at half chroma samples: odd columns of 4:2:0 or 4:2:2, odd
// rows of 4:2:0. libheif puts the tiles' planes together before it converts their colours,
// each tile's chroma from the sample below its start, over the column (row) of the tile
// before: the later tile wins, which only one thread decoding them in order makes sure of.
bool TilesShareChroma(const heif_image_handle* image);

// How the primary image of a context comes in rows of tiles (HeifDecoder.h says which
// images do): its tiling as stored, and the Exif orientation (1 to 8) that its irot and imir
// make of the stored rows. Rows is false for an image decoded whole.
struct HeifGridRows {
  bool Rows = false;
  heif_image_tiling Tiling{};
  int Orientation = 1;
};
HeifGridRows GridRowsOf(heif_context* context, const heif_image_handle* image);
