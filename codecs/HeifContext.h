#pragma once
// What the HEIF header reader and decoder share: libheif's handles owned, and a context
// with the program's thread bound.
#include <memory>

#include <libheif/heif.h>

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
