// Writes the TIFF fixtures with Debian's libtiff and their reference pictures (binary
// PPM, upright, 8 bits):
//   write_tiff_fixtures FOLDER CMYK_PROFILE RGB_PROFILE
// A reference comes from tiff2rgba where that tool reads the form as we do; from the
// writer's own pixels where it reduces 16-bit samples otherwise (it rounds, we take the
// high byte), where the orientation is to be applied, and for CMYK inks (the JPEG
// decoder's arithmetic, or lcms2 with the profile). Refused forms get no reference.
// This program links Debian's libtiff, never the copy the product is built with.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <lcms2.h>
#include <tiffio.h>

namespace {

using Bytes = std::vector<uint8_t>;

std::string Folder;

// Pictures with structure: gradients across, hard edges, a ramp, odd sides. Sample
// `c` of pixel (x, y), 16 bits wide; low bytes that differ from the high ones, so that a
// reduction other than the high byte shows.
// The small fixtures are 37 x 23; the large ones, for the memory a load holds, larger.
int Width = 37, Height = 23;
uint16_t Sample(int x, int y, int c) {
  const int high = c == 0 ? (x * 255) / (Width - 1) : c == 1 ? (y * 255) / (Height - 1)
                                                       : ((x * 6 / Width + y * 5 / Height) % 2 ? 230 : 20);
  const bool inside = x * 37 > 12 * Width && x * 37 < 20 * Width && y * 23 > 6 * Height && y * 23 < 15 * Height;
  const int edge = inside ? 255 - high : high;
  return static_cast<uint16_t>(edge << 8 | ((x * 37 + y * 11 + c * 101) & 255));
}

struct Picture {
  int W = Width;
  int H = Height;
  std::vector<uint8_t> Rgb;  // top-down R, G, B
};

void WritePpm(const std::string& name, const Picture& p) {
  std::ofstream out(Folder + "/" + name, std::ios::binary);
  out << "P6\n" << p.W << " " << p.H << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.Rgb.data()), static_cast<std::streamsize>(p.Rgb.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

struct Writer {
  TIFF* Tiff;
  explicit Writer(const std::string& name, const char* mode = "w") : Tiff(TIFFOpen((Folder + "/" + name).c_str(), mode)) {
    if (!Tiff) throw std::runtime_error("cannot write " + name);
  }
  ~Writer() { TIFFClose(Tiff); }
};

struct Form {
  uint16_t Photometric = PHOTOMETRIC_RGB, Bits = 8, Samples = 3, Compression = COMPRESSION_NONE;
  uint16_t Planar = PLANARCONFIG_CONTIG, Format = SAMPLEFORMAT_UINT, Orientation = 1;
  uint32_t RowsPerStrip = 5, TileSide = 0;  // tiles of TileSide x TileSide when not 0
  uint16_t Predictor = 1;
  bool JpegRgb = false;  // JPEG of YCbCr: libtiff converts the RGB rows given
  Bytes Icc, Xmp;
  int Pages = 1;
};

// The stored value of sample c at (x, y) in the form's bits.
uint32_t Stored(const Form& f, int x, int y, int c) {
  const uint16_t v = Sample(x, y, c);
  if (f.Bits == 16) return v;
  if (f.Bits == 32) return uint32_t(v) << 16 | v;
  if (f.Bits == 8) return v >> 8;
  return (v >> 8) >> (8 - f.Bits);
}

// Packs a row of samples (all planes or one) into bytes, native byte order for 16 bits.
Bytes Row(const Form& f, int y, int firstSample, int samples, int width) {
  Bytes row;
  if (f.Format == SAMPLEFORMAT_IEEEFP) {
    for (int x = 0; x < width; ++x)
      for (int c = firstSample; c < firstSample + samples; ++c) {
        const float v = Sample(x, y, c) / 65535.0f;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
        row.insert(row.end(), b, b + 4);
      }
    return row;
  }
  if (f.Bits >= 8) {
    for (int x = 0; x < width; ++x)
      for (int c = firstSample; c < firstSample + samples; ++c) {
        const uint32_t v = x < Width && y < Height ? Stored(f, x, y, c) : 0;
        if (f.Bits == 8) row.push_back(static_cast<uint8_t>(v));
        if (f.Bits == 16) {
          const uint16_t w = static_cast<uint16_t>(v);
          const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
          row.insert(row.end(), b, b + 2);
        }
        if (f.Bits == 32) {
          const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
          row.insert(row.end(), b, b + 4);
        }
      }
    return row;
  }
  row.assign((size_t(width) * f.Bits + 7) / 8, 0);
  for (int x = 0; x < width && x < Width; ++x) {
    const uint32_t v = Stored(f, x, y, 0);
    const int bit = x * f.Bits;
    row[size_t(bit / 8)] |= static_cast<uint8_t>(v << (8 - f.Bits - bit % 8));
  }
  return row;
}

void SetFields(TIFF* t, const Form& f, int page) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(Width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(Height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.Samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, f.Planar);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, f.Format);
  TIFFSetField(t, TIFFTAG_ORIENTATION, f.Orientation);
  if (f.Photometric == PHOTOMETRIC_RGB && f.Samples == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (f.Compression == COMPRESSION_JPEG && f.Photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  if (f.Photometric == PHOTOMETRIC_YCBCR && f.Compression != COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.Photometric);
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, f.Compression)) throw std::runtime_error("compression not written");
  if (f.Compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    if (f.JpegRgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (f.Predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, f.Predictor);
  if (f.Photometric == PHOTOMETRIC_PALETTE) {
    const size_t n = size_t(1) << f.Bits;
    std::vector<uint16_t> r(n), g(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      const uint16_t level = static_cast<uint16_t>(i * 65535 / (n - 1));
      r[i] = level;
      g[i] = static_cast<uint16_t>(65535 - level);
      b[i] = static_cast<uint16_t>((i * 7919) % 65536);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (!f.Icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(f.Icc.size()), f.Icc.data());
  if (!f.Xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(f.Xmp.size()), f.Xmp.data());
  if (f.Pages > 1) {
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(f.Pages));
  }
  if (f.TileSide) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, f.TileSide);
    TIFFSetField(t, TIFFTAG_TILELENGTH, f.TileSide);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.RowsPerStrip);
  }
}

void WritePage(TIFF* t, const Form& f) {
  const int planes = f.Planar == PLANARCONFIG_SEPARATE ? f.Samples : 1;
  const int perRow = f.Planar == PLANARCONFIG_SEPARATE ? 1 : f.Samples;
  if (f.Compression == COMPRESSION_JBIG) {
    // Its encoder takes a whole strip, of the whole picture.
    Bytes strip;
    for (int y = 0; y < Height; ++y) {
      const Bytes row = Row(f, y, 0, perRow, Width);
      strip.insert(strip.end(), row.begin(), row.end());
    }
    if (TIFFWriteEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
      throw std::runtime_error("strip not written");
    return;
  }
  if (!f.TileSide) {
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < Height; ++y) {
        Bytes row = Row(f, y, p, perRow, Width);
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(p)) < 0) throw std::runtime_error("row not written");
      }
    return;
  }
  const int side = static_cast<int>(f.TileSide);
  for (int p = 0; p < planes; ++p)
    for (int ty = 0; ty < Height; ty += side)
      for (int tx = 0; tx < Width; tx += side) {
        Bytes tile;
        for (int y = ty; y < ty + side; ++y) {
          // A row of the tile: the picture's from tx on, cut to the tile.
          Bytes full = Row(f, y, p, perRow, tx + side);
          const size_t from = size_t(tx) * perRow * (f.Bits / 8);
          tile.insert(tile.end(), full.begin() + static_cast<std::ptrdiff_t>(from), full.end());
        }
        if (TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(p)) < 0)
          throw std::runtime_error("tile not written");
      }
}

void WriteTiff(const std::string& name, const Form& f, const char* mode = "w") {
  Writer w(name, mode);
  for (int page = 0; page < f.Pages; ++page) {
    SetFields(w.Tiff, f, page);
    WritePage(w.Tiff, f);
    if (!TIFFWriteDirectory(w.Tiff)) throw std::runtime_error("directory not written");
  }
}

// The picture as stored (before any orientation), 8 bits by the high byte.
Picture Expected(const Form& f) {
  Picture p;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      uint8_t rgb[3];
      if (f.Photometric == PHOTOMETRIC_MINISBLACK || f.Photometric == PHOTOMETRIC_MINISWHITE) {
        const uint32_t v = Stored(f, x, y, 0);
        const unsigned max = (1u << f.Bits) - 1;
        unsigned level = f.Bits == 16 ? v >> 8 : v * 255 / max;
        if (f.Photometric == PHOTOMETRIC_MINISWHITE) level = 255 - level;
        rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(level);
      } else {
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(Stored(f, x, y, c) >> (f.Bits == 16 ? 8 : 0));
      }
      p.Rgb.insert(p.Rgb.end(), rgb, rgb + 3);
    }
  return p;
}

// Black inks: the fourth plane is a quarter of the first, for a black that varies.
uint32_t CmykStored(const Form& f, int x, int y, int c) {
  const uint32_t v = Stored(f, x, y, c == 3 ? 0 : c);
  return c == 3 ? v >> 2 : v;
}

void WriteCmyk(const std::string& name, Form f, const Bytes& profile) {
  f.Photometric = PHOTOMETRIC_SEPARATED;
  f.Samples = 4;
  f.Icc = profile;
  Writer w(name);
  SetFields(w.Tiff, f, 0);
  TIFFSetField(w.Tiff, TIFFTAG_INKSET, INKSET_CMYK);
  for (int y = 0; y < Height; ++y) {
    Bytes row;
    for (int x = 0; x < Width; ++x)
      for (int c = 0; c < 4; ++c) {
        const uint32_t v = CmykStored(f, x, y, c);
        if (f.Bits == 8) {
          row.push_back(static_cast<uint8_t>(v));
        } else {
          const uint16_t s = static_cast<uint16_t>(v);
          const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
          row.insert(row.end(), b, b + 2);
        }
      }
    if (TIFFWriteScanline(w.Tiff, row.data(), uint32_t(y), 0) < 0) throw std::runtime_error("row not written");
  }
  if (!TIFFWriteDirectory(w.Tiff)) throw std::runtime_error("directory not written");

  // The reference: the inks of 8 bits, through the profile (perceptual, as its table is
  // for that intent) or the JPEG decoder's arithmetic.
  Picture p;
  cmsHTRANSFORM transform = nullptr;
  if (!profile.empty()) {
    cmsHPROFILE inks = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    transform = cmsCreateTransform(inks, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(inks);
    cmsCloseProfile(srgb);
    if (!transform) throw std::runtime_error("no transform of the CMYK profile");
  }
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      uint8_t inks[4], rgb[3];
      for (int c = 0; c < 4; ++c) inks[c] = static_cast<uint8_t>(CmykStored(f, x, y, c) >> (f.Bits == 16 ? 8 : 0));
      if (transform) {
        // lcms2's 8-bit CMYK is percent-like 0 = no ink, as the TIFF stores it.
        cmsDoTransform(transform, inks, rgb, 1);
      } else {
        const int k = 255 - inks[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(((255 - inks[c]) * k + 127) / 255);
      }
      p.Rgb.insert(p.Rgb.end(), rgb, rgb + 3);
    }
  if (transform) cmsDeleteTransform(transform);
  WritePpm(name + ".ppm", p);
}

// The picture turned upright by orientation `o` (1 to 8), as Exif means it.
Picture Upright(const Picture& stored, int o) {
  Picture p;
  const bool swap = o >= 5;
  p.W = swap ? stored.H : stored.W;
  p.H = swap ? stored.W : stored.H;
  p.Rgb.resize(stored.Rgb.size());
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      int sx = 0, sy = 0;
      switch (o) {
        case 1: sx = x, sy = y; break;
        case 2: sx = stored.W - 1 - x, sy = y; break;
        case 3: sx = stored.W - 1 - x, sy = stored.H - 1 - y; break;
        case 4: sx = x, sy = stored.H - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = stored.H - 1 - x; break;
        case 7: sx = stored.W - 1 - y, sy = stored.H - 1 - x; break;
        default: sx = stored.W - 1 - y, sy = x; break;
      }
      for (int c = 0; c < 3; ++c) p.Rgb[(size_t(y) * p.W + x) * 3 + c] = stored.Rgb[(size_t(sy) * stored.W + sx) * 3 + c];
    }
  return p;
}

// The reference through tiff2rgba: its RGBA file read back, alpha dropped.
void ToolReference(const std::string& name) {
  const std::string in = Folder + "/" + name, out = Folder + "/" + name + ".rgba";
  const std::string command = "tiff2rgba -c none '" + in + "' '" + out + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("tiff2rgba failed on " + name);
  TIFF* t = TIFFOpen(out.c_str(), "r");
  if (!t) throw std::runtime_error("cannot read tiff2rgba's output of " + name);
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) throw std::runtime_error("tiff2rgba output");
  TIFFClose(t);
  std::remove(out.c_str());
  Picture p;
  p.W = static_cast<int>(w), p.H = static_cast<int>(h);
  for (uint32_t v : raster) {
    p.Rgb.push_back(static_cast<uint8_t>(TIFFGetR(v)));
    p.Rgb.push_back(static_cast<uint8_t>(TIFFGetG(v)));
    p.Rgb.push_back(static_cast<uint8_t>(TIFFGetB(v)));
  }
  WritePpm(name + ".ppm", p);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Form Rgb(uint16_t compression, uint16_t bits = 8) {
  Form f;
  f.Compression = compression;
  f.Bits = bits;
  return f;
}

Form Grey(uint16_t photometric, uint16_t bits, uint16_t compression = COMPRESSION_NONE) {
  Form f;
  f.Photometric = photometric;
  f.Bits = bits;
  f.Samples = 1;
  f.Compression = compression;
  return f;
}

// A lossless fixture whose reference is its own pixels (turned upright).
void Own(const std::string& name, const Form& f, const char* mode = "w") {
  WriteTiff(name, f, mode);
  WritePpm(name + ".ppm", Upright(Expected(f), f.Orientation));
}

// A fixture whose reference is tiff2rgba's.
void Tool(const std::string& name, const Form& f, const char* mode = "w") {
  WriteTiff(name, f, mode);
  ToolReference(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_tiff_fixtures FOLDER CMYK_PROFILE RGB_PROFILE\n");
    return 2;
  }
  Folder = argv[1];
  TIFFSetWarningHandler(nullptr);
  try {
    const Bytes cmykProfile = ReadFile(argv[2]), rgbProfile = ReadFile(argv[3]);
    // Each compression on 8-bit RGB.
    Tool("rgb8-none.tif", Rgb(COMPRESSION_NONE));
    Form lzw = Rgb(COMPRESSION_LZW);
    lzw.Predictor = 2;
    Tool("rgb8-lzw-predictor.tif", lzw);
    Tool("rgb8-deflate-8.tif", Rgb(COMPRESSION_ADOBE_DEFLATE));
    Tool("rgb8-deflate-32946.tif", Rgb(COMPRESSION_DEFLATE));
    Tool("rgb8-packbits.tif", Rgb(COMPRESSION_PACKBITS));
    Form jpeg = Rgb(COMPRESSION_JPEG);
    jpeg.Photometric = PHOTOMETRIC_YCBCR;
    jpeg.JpegRgb = true;
    jpeg.RowsPerStrip = 16;
    Tool("ycbcr-jpeg-420.tif", jpeg);
    Form jpegRgb = Rgb(COMPRESSION_JPEG);
    jpegRgb.RowsPerStrip = 8;
    Tool("rgb8-jpeg.tif", jpegRgb);
    Form jpegGrey = Grey(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_JPEG);
    jpegGrey.RowsPerStrip = 8;
    Tool("grey8-jpeg.tif", jpegGrey);
    Form ycbcr = Rgb(COMPRESSION_NONE);
    ycbcr.Photometric = PHOTOMETRIC_YCBCR;
    Tool("ycbcr-none-444.tif", ycbcr);
    // CCITT on 1-bit min-is-white, one strip.
    for (auto [name, compression] : {std::pair<const char*, uint16_t>{"grey1-ccitt-rle.tif", COMPRESSION_CCITTRLE},
                                     {"grey1-ccitt-g3.tif", COMPRESSION_CCITTFAX3},
                                     {"grey1-ccitt-g4.tif", COMPRESSION_CCITTFAX4}}) {
      Form fax = Grey(PHOTOMETRIC_MINISWHITE, 1, compression);
      fax.RowsPerStrip = Height;
      Tool(name, fax);
    }
    // Grey of each depth, both ways round; 16 bits from our own pixels.
    Tool("grey1-black-none.tif", Grey(PHOTOMETRIC_MINISBLACK, 1));
    Tool("grey2-black-none.tif", Grey(PHOTOMETRIC_MINISBLACK, 2));
    Tool("grey4-white-packbits.tif", Grey(PHOTOMETRIC_MINISWHITE, 4, COMPRESSION_PACKBITS));
    Tool("grey8-black-lzw.tif", Grey(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LZW));
    Tool("grey8-white-deflate.tif", Grey(PHOTOMETRIC_MINISWHITE, 8, COMPRESSION_ADOBE_DEFLATE));
    Own("grey16-black-none.tif", Grey(PHOTOMETRIC_MINISBLACK, 16));
    Own("grey16-white-lzw.tif", Grey(PHOTOMETRIC_MINISWHITE, 16, COMPRESSION_LZW));
    // Palettes.
    Form palette4 = Grey(PHOTOMETRIC_PALETTE, 4, COMPRESSION_LZW);
    Tool("palette4-lzw.tif", palette4);
    Form palette8 = Grey(PHOTOMETRIC_PALETTE, 8, COMPRESSION_PACKBITS);
    Tool("palette8-packbits.tif", palette8);
    // 16-bit RGB, either byte order; alpha; BigTIFF.
    Own("rgb16-none.tif", Rgb(COMPRESSION_NONE, 16));
    Own("rgb16-deflate-bigendian.tif", Rgb(COMPRESSION_ADOBE_DEFLATE, 16), "wb");
    Form alpha = Rgb(COMPRESSION_LZW);
    alpha.Samples = 4;
    Own("rgba8-lzw.tif", alpha);
    Tool("rgb8-lzw-bigtiff.tif", Rgb(COMPRESSION_LZW), "w8");
    // Tiles (the last row and column cut), separate planes, both together.
    Form tiled = Rgb(COMPRESSION_ADOBE_DEFLATE);
    tiled.TileSide = 16;
    Tool("rgb8-tiled-deflate.tif", tiled);
    Form tiledGrey = Grey(PHOTOMETRIC_MINISBLACK, 16, COMPRESSION_LZW);
    tiledGrey.TileSide = 16;
    Own("grey16-tiled-lzw.tif", tiledGrey);
    Form tiledJpeg = jpeg;
    tiledJpeg.TileSide = 16;
    Tool("ycbcr-jpeg-tiled.tif", tiledJpeg);
    Form tiledYcbcr = ycbcr;
    tiledYcbcr.TileSide = 16;
    Tool("ycbcr-none-tiled.tif", tiledYcbcr);
    Form planar = Rgb(COMPRESSION_LZW);
    planar.Planar = PLANARCONFIG_SEPARATE;
    Tool("rgb8-planes-lzw.tif", planar);
    Form planarTiled = Rgb(COMPRESSION_NONE, 16);
    planarTiled.Planar = PLANARCONFIG_SEPARATE;
    planarTiled.TileSide = 16;
    Own("rgb16-planes-tiled.tif", planarTiled);
    // Pages, orientations.
    Form pages = Rgb(COMPRESSION_LZW);
    pages.Pages = 3;
    Tool("rgb8-three-pages.tif", pages);
    for (int o : {2, 3, 6, 8}) {
      Form turned = Rgb(COMPRESSION_LZW);
      turned.Orientation = static_cast<uint16_t>(o);
      Own("rgb8-orientation-" + std::to_string(o) + ".tif", turned);
    }
    // Inks, with and without a profile; a colour profile; XMP.
    WriteCmyk("cmyk8-none.tif", Rgb(COMPRESSION_NONE), {});
    WriteCmyk("cmyk16-lzw.tif", Rgb(COMPRESSION_LZW, 16), {});
    WriteCmyk("cmyk8-profile-lzw.tif", Rgb(COMPRESSION_LZW), cmykProfile);
    Form tagged = Rgb(COMPRESSION_LZW);
    tagged.Icc = rgbProfile;
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
    tagged.Xmp.assign(xmp.begin(), xmp.end());
    WriteTiff("rgb8-profile-xmp.tif", tagged);
    // Refused: compressions not built in, floats, 32-bit samples, CIE Lab.
    WriteTiff("refused-lzma.tif", Rgb(COMPRESSION_LZMA));
    WriteTiff("refused-zstd.tif", Rgb(COMPRESSION_ZSTD));
    WriteTiff("refused-webp.tif", Rgb(COMPRESSION_WEBP));
    Form jbig = Grey(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_JBIG);
    jbig.RowsPerStrip = uint32_t(Height);
    WriteTiff("refused-jbig.tif", jbig);
    Form floats = Rgb(COMPRESSION_NONE, 32);
    floats.Format = SAMPLEFORMAT_IEEEFP;
    WriteTiff("refused-float.tif", floats);
    WriteTiff("refused-grey32.tif", Grey(PHOTOMETRIC_MINISBLACK, 32));
    Form lab = Rgb(COMPRESSION_NONE);
    lab.Photometric = PHOTOMETRIC_CIELAB;
    WriteTiff("refused-lab.tif", lab);

    // Larger pictures, for the memory their loads hold: tiles of 16 bits; one strip of
    // JPEG; separate planes in one strip each; YCbCr that libtiff converts, in strips and
    // in tiles; 16-bit inks; one strip of LZW; planes with alpha, uncompressed, one strip
    // each.
    Width = 1200, Height = 900;
    Form largeTiles = Rgb(COMPRESSION_LZW, 16);
    largeTiles.TileSide = 256;
    WriteTiff("large-rgb16-tiled.tif", largeTiles);
    Form largeJpeg = jpeg;
    largeJpeg.RowsPerStrip = uint32_t(Height);
    WriteTiff("large-ycbcr-jpeg.tif", largeJpeg);
    Form largePlanes = Rgb(COMPRESSION_ADOBE_DEFLATE);
    largePlanes.Planar = PLANARCONFIG_SEPARATE;
    largePlanes.RowsPerStrip = uint32_t(Height);
    WriteTiff("large-rgb8-planes.tif", largePlanes);
    Form largeYcbcr = ycbcr;
    largeYcbcr.RowsPerStrip = 64;
    WriteTiff("large-ycbcr-none.tif", largeYcbcr);
    Form largeInks = Rgb(COMPRESSION_PACKBITS, 16);
    largeInks.Photometric = PHOTOMETRIC_SEPARATED;
    largeInks.Samples = 4;
    largeInks.RowsPerStrip = 100;
    WriteTiff("large-cmyk16.tif", largeInks);
    Form largeYcbcrTiles = ycbcr;
    largeYcbcrTiles.TileSide = 256;
    WriteTiff("large-ycbcr-none-tiled.tif", largeYcbcrTiles);
    Form largeStrip = lzw;
    largeStrip.RowsPerStrip = uint32_t(Height);
    Own("large-rgb8-lzw-strip.tif", largeStrip);
    Form largeAlphaPlanes = Rgb(COMPRESSION_NONE);
    largeAlphaPlanes.Samples = 4;
    largeAlphaPlanes.Planar = PLANARCONFIG_SEPARATE;
    largeAlphaPlanes.RowsPerStrip = uint32_t(Height);
    Own("large-rgba8-planes-none.tif", largeAlphaPlanes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_tiff_fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
