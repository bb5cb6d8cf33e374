// Writes the WebP fixtures through Debian's libwebp (its encoder and mux), a program of its
// own apart from the static library the program decodes with:
//   write_webp_fixtures FOLDER
// Every form the decoder reads, from small pictures with structure: lossy, lossless, lossy
// and lossless with alpha, extended files with EXIF (orientations 6 and 8), XMP and ICCP,
// and animations whose first frame is smaller than the canvas and placed off its origin;
// and larger pictures of the lossy, lossless and animated forms for the memory test.
// The references of the stills come from dwebp (the build runs it); the first frame of an
// animation on its canvas is written here as FOLDER/NAME.pam, from libwebp's decode of that
// frame's own bitstream placed on a black canvas, its alpha dropped.
#include <lcms2.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgba {
  int Width = 0, Height = 0;
  Bytes Pixels;  // red, green, blue, alpha
};

// Gradients, a diagonal band, squares and a ring: edges in every direction, flat areas and
// colours on both sides of each. `alpha` cuts a transparent corner and a ramp of alpha,
// with colours under the transparent pixels that only an exact encoder keeps.
Rgba Pattern(int width, int height, int seed, bool alpha) {
  Rgba p;
  p.Width = width, p.Height = height;
  p.Pixels.resize(size_t(4) * width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p.Pixels[4 * (size_t(y) * width + x)];
      int r = 255 * x / std::max(1, width - 1), g = 255 * y / std::max(1, height - 1), b = (seed * 53) % 256;
      if (std::abs(x - y - seed % 7) < 3) r = 250, g = 240, b = 30;
      if ((x / 6 + y / 6) % 3 == 0 && x > width / 2) r = 20, g = 90, b = 200;
      const double dx = x - width / 3.0, dy = y - height / 2.0, d = std::sqrt(dx * dx + dy * dy);
      if (d > 4 && d < 7) r = 200, g = 30, b = 120;
      q[0] = uint8_t(r), q[1] = uint8_t(g), q[2] = uint8_t(b), q[3] = 255;
      if (alpha) {
        if (x + y < width / 3) q[3] = 0;
        else if (y > height * 2 / 3) q[3] = uint8_t(255 * x / std::max(1, width - 1));
      }
    }
  return p;
}

// The picture as a simple WebP file: lossy at `quality`, or lossless (exact: the colours
// under transparent pixels kept).
Bytes Encode(const Rgba& picture, bool lossless, float quality = 80) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return {};
  config.lossless = lossless ? 1 : 0;
  config.quality = quality;
  config.exact = lossless ? 1 : 0;
  config.method = 4;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return {};
  pic.use_argb = lossless ? 1 : 0;
  pic.width = picture.Width, pic.height = picture.Height;
  if (!WebPPictureImportRGBA(&pic, picture.Pixels.data(), 4 * picture.Width)) return {};
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &pic) != 0;
  WebPPictureFree(&pic);
  Bytes out(writer.mem, writer.mem + (ok ? writer.size : 0));
  WebPMemoryWriterClear(&writer);
  return out;
}

struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using Mux = std::unique_ptr<WebPMux, MuxDelete>;

Bytes Assemble(WebPMux* mux) {
  WebPData data;
  WebPDataInit(&data);
  if (WebPMuxAssemble(mux, &data) != WEBP_MUX_OK) return {};
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return out;
}

// The still picture of `image` (a simple file) with the given chunks: an extended file.
Bytes WithChunks(const Bytes& image, const std::vector<std::pair<const char*, Bytes>>& chunks) {
  const WebPData data = {image.data(), image.size()};
  Mux mux(WebPMuxCreate(&data, 1));
  if (!mux) return {};
  for (const auto& chunk : chunks) {
    const WebPData bytes = {chunk.second.data(), chunk.second.size()};
    if (WebPMuxSetChunk(mux.get(), chunk.first, &bytes, 1) != WEBP_MUX_OK) return {};
  }
  return Assemble(mux.get());
}

// An Exif TIFF block, little-endian, whose IFD0 holds the orientation and a description.
Bytes ExifBlock(uint16_t orientation) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
             0x0E, 0x01, 2, 0, 8, 0, 0, 0, 38, 0, 0, 0,
             0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
             0, 0, 0, 0,
             'a', ' ', 't', 'e', 's', 't', 0, 0};
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A profile of wider primaries than sRGB's (Adobe RGB's, gamma 2.2), so that converting
// changes the colours.
Bytes WideProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.19921875);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  Bytes out;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    out.resize(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  return out;
}

struct Frame {
  Bytes Bitstream;  // a simple WebP file
  int X = 0, Y = 0;
};

Bytes Animation(int canvasWidth, int canvasHeight, const std::vector<Frame>& frames) {
  Mux mux(WebPMuxNew());
  if (!mux || WebPMuxSetCanvasSize(mux.get(), canvasWidth, canvasHeight) != WEBP_MUX_OK) return {};
  WebPMuxAnimParams params;
  params.bgcolor = 0xFF2040C0;  // a colour the first frame's canvas must not show
  params.loop_count = 0;
  if (WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK) return {};
  for (const Frame& f : frames) {
    WebPMuxFrameInfo info;
    std::memset(&info, 0, sizeof info);
    info.bitstream = {f.Bitstream.data(), f.Bitstream.size()};
    info.x_offset = f.X, info.y_offset = f.Y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    if (WebPMuxPushFrame(mux.get(), &info, 1) != WEBP_MUX_OK) return {};
  }
  return Assemble(mux.get());
}

// The first frame on a black canvas as a PAM file (RGB_ALPHA, as dwebp writes them), its
// alpha dropped: every pixel opaque.
Bytes FirstFrameReference(int canvasWidth, int canvasHeight, const Frame& first) {
  int w = 0, h = 0;
  uint8_t* rgba = WebPDecodeRGBA(first.Bitstream.data(), first.Bitstream.size(), &w, &h);
  if (!rgba) return {};
  const std::string header = "P7\nWIDTH " + std::to_string(canvasWidth) + "\nHEIGHT " + std::to_string(canvasHeight) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes out(header.begin(), header.end());
  const size_t start = out.size();
  out.resize(start + size_t(4) * canvasWidth * canvasHeight, 0);
  for (size_t i = start + 3; i < out.size(); i += 4) out[i] = 255;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&out[start + 4 * (size_t(first.Y + y) * canvasWidth + first.X + x)], rgba + 4 * (size_t(y) * w + x), 3);
  WebPFree(rgba);
  return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "write_webp_fixtures: nothing made for %s\n", path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_webp_fixtures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  auto in = [&](const std::string& name) { return folder + "/" + name; };
  bool ok = true;

  const Rgba plain = Pattern(40, 24, 1, false);
  const Rgba odd = Pattern(33, 17, 2, false);
  const Rgba clear = Pattern(40, 24, 3, true);
  const Bytes lossy = Encode(plain, false);
  ok &= Write(in("lossy.webp"), lossy);
  ok &= Write(in("lossy-odd.webp"), Encode(odd, false, 60));
  ok &= Write(in("lossless.webp"), Encode(plain, true));
  ok &= Write(in("lossy-alpha.webp"), Encode(clear, false));
  ok &= Write(in("lossless-alpha.webp"), Encode(clear, true));

  const std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                          "</x:xmpmeta><?xpacket end=\"w\"?>";
  ok &= Write(in("exif-6.webp"), WithChunks(lossy, {{"EXIF", ExifBlock(6)}, {"XMP ", Text(xmp)}}));
  Bytes prefixed = Text(std::string("Exif\0\0", 6));
  const Bytes exif8 = ExifBlock(8);
  prefixed.insert(prefixed.end(), exif8.begin(), exif8.end());
  ok &= Write(in("exif-prefix-8.webp"), WithChunks(Encode(odd, true), {{"EXIF", prefixed}}));
  const Bytes profile = WideProfile();
  ok &= Write(in("profile.icc"), profile);
  ok &= Write(in("iccp.webp"), WithChunks(lossy, {{"ICCP", profile}}));

  // The first frame lossless and opaque, then a lossy frame over the whole canvas.
  const std::vector<Frame> frames = {{Encode(Pattern(24, 16, 4, false), true), 8, 6},
                                     {Encode(Pattern(48, 32, 5, false), false), 0, 0},
                                     {Encode(Pattern(10, 10, 6, true), true), 20, 2}};
  ok &= Write(in("animated.webp"), Animation(48, 32, frames));
  ok &= Write(in("animated.pam"), FirstFrameReference(48, 32, frames[0]));
  // The first frame lossy with alpha: its transparent pixels show their colour, not the
  // canvas.
  const std::vector<Frame> clearFrames = {{Encode(Pattern(20, 14, 7, true), false), 10, 8},
                                          {Encode(Pattern(40, 30, 8, false), true), 0, 0}};
  ok &= Write(in("animated-alpha.webp"), Animation(40, 30, clearFrames));
  ok &= Write(in("animated-alpha.pam"), FirstFrameReference(40, 30, clearFrames[0]));

  // Larger pictures for the memory a load holds, each a quarter larger than the one before.
  ok &= Write(in("large-lossy.webp"), Encode(Pattern(1200, 900, 9, false), false));
  ok &= Write(in("large-lossy-alpha.webp"), Encode(Pattern(1400, 1000, 10, true), false));
  ok &= Write(in("large-lossless.webp"), Encode(Pattern(1600, 1200, 11, true), true));
  ok &= Write(in("large-animated.webp"), Animation(1900, 1400, {{Encode(Pattern(1200, 800, 12, false), true), 300, 200},
                                                                {Encode(Pattern(1900, 1400, 13, false), false), 0, 0}}));
  return ok ? 0 : 1;
}
