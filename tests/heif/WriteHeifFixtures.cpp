// Writes the HEIF and AVIF pictures of the HEIF suite through Debian's libheif (its x265
// and aom encoders), and turns the references that heif-convert makes of them into 8-bit
// PPM files:
//   write_heif_fixtures FOLDER
//     every fixture into FOLDER, and FOLDER/list.txt: a line "name width height bits
//     colours" per fixture (the upright size), colours the profile (in FOLDER) that the
//     picture's stated colours convert from, or - for none
//   write_heif_fixtures reference IN.png OUT.ppm
//     heif-convert's PNG (transforms applied, colours as stored), 16-bit samples rounded
//     to the nearest 8-bit level (heif-convert widens 10 bits to 16 by scaling, so this is
//     the decoder's rounding of the 10 bits)
// Never linked with the program's own copy of libheif.
#include <libheif/heif.h>
#include <lcms2.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool Check(heif_error error, const char* what) {
  if (error.code == heif_error_Ok) return true;
  std::fprintf(stderr, "write_heif_fixtures: %s: %s\n", what, error.message);
  return false;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// The test picture at 16 bits a sample: gradients across and down, a bright block at
// the top left (so a turn or a mirror shows), hard edges of a checkerboard at the right.
void Sample(int x, int y, int width, int height, uint16_t rgb[3]) {
  const double across = double(x) / (width - 1), down = double(y) / (height - 1);
  rgb[0] = uint16_t(65535 * across);
  rgb[1] = uint16_t(65535 * down);
  rgb[2] = uint16_t(65535 * (1 - across) * (0.3 + 0.7 * down));
  if (x < width / 6 && y < height / 5) rgb[0] = rgb[1] = rgb[2] = 60000;
  if (x >= width * 3 / 4 && ((x / 4 + y / 4) % 2 == 0)) rgb[0] = rgb[1] = rgb[2] = 4000;
}

struct Image {
  heif_image* Handle = nullptr;
  ~Image() {
    if (Handle) heif_image_release(Handle);
  }
};

// The picture (or the part of it from `left`, `top`) as interleaved RGB of `bits`, with
// an alpha ramp when asked.
bool MakeImage(Image& image, int width, int height, int bits, bool alpha, int left = 0, int top = 0,
               int fullWidth = 0, int fullHeight = 0) {
  if (!fullWidth) fullWidth = width, fullHeight = height;
  const heif_chroma chroma = bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                      : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  if (!Check(heif_image_create(width, height, heif_colorspace_RGB, chroma, &image.Handle), "image")) return false;
  if (!Check(heif_image_add_plane(image.Handle, heif_channel_interleaved, width, height, bits), "plane")) return false;
  int stride = 0;
  uint8_t* rows = heif_image_get_plane(image.Handle, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint16_t rgb[4];
      Sample(left + x, top + y, fullWidth, fullHeight, rgb);
      rgb[3] = uint16_t(65535 * (x % 32) / 31);
      for (int c = 0; c < channels; ++c) {
        if (bits > 8) {
          const uint16_t v = uint16_t(rgb[c] >> (16 - bits));
          uint8_t* at = rows + y * stride + (x * channels + c) * 2;
          at[0] = uint8_t(v), at[1] = uint8_t(v >> 8);
        } else {
          rows[y * stride + x * channels + c] = uint8_t(rgb[c] >> 8);
        }
      }
    }
  return true;
}

heif_error WriteToBytes(heif_context*, const void* data, size_t size, void* user) {
  auto* bytes = static_cast<Bytes*>(user);
  bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

struct Form {
  explicit Form(const char* name) : Name(name) {}
  const char* Name;
  bool Av1 = false;
  const char* Chroma = "420";
  int Bits = 8;
  int Width = 96, Height = 64;
  // Transform properties added to the picture, in this order: irot's angle (quarter turns
  // counter-clockwise) and imir's axis; -1 for none.
  int Rotation = -1, Mirror = -1;
  // A clean aperture (clap) that leaves 5 columns and 5 rows out, 2 and a half a side.
  bool Cropped = false;
  bool Alpha = false;
  Bytes Profile;
  int Primaries = 0, Transfer = 0;  // nclx
  Bytes Exif, Xmp;
};

// One picture encoded as its form says.
bool Encode(const Form& form, Bytes& file) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  bool ok = Check(heif_context_get_encoder_for_format(context, form.Av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                                      &encoder),
                  "encoder");
  Image image;
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  heif_image_handle* handle = nullptr;
  if (ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    ok = Check(heif_encoder_set_parameter_string(encoder, "chroma", form.Chroma), "chroma") &&
         MakeImage(image, form.Width, form.Height, form.Bits, form.Alpha);
  }
  if (ok && !form.Profile.empty())
    ok = Check(heif_image_set_raw_color_profile(image.Handle, "prof", form.Profile.data(), form.Profile.size()), "profile");
  if (ok && form.Primaries) {
    nclx->color_primaries = heif_color_primaries(form.Primaries);
    nclx->transfer_characteristics = heif_transfer_characteristics(form.Transfer);
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    ok = Check(heif_image_set_nclx_color_profile(image.Handle, nclx), "nclx");
    options->output_nclx_profile = nclx;
  }
  if (ok) {
    options->macOS_compatibility_workaround = 0;
    ok = Check(heif_context_encode_image(context, image.Handle, encoder, options, &handle), "encode");
  }
  if (ok && !form.Exif.empty())
    ok = Check(heif_context_add_exif_metadata(context, handle, form.Exif.data(), int(form.Exif.size())), "Exif");
  if (ok && !form.Xmp.empty())
    ok = Check(heif_context_add_XMP_metadata(context, handle, form.Xmp.data(), int(form.Xmp.size())), "XMP");
  heif_writer writer{1, WriteToBytes};
  if (ok) ok = Check(heif_context_write(context, &writer, &file), "write");
  if (handle) heif_image_handle_release(handle);
  heif_nclx_color_profile_free(nclx);
  heif_encoding_options_free(options);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok;
}

// ---- a grid of tiles, put together here: libheif 1.15 writes none ----------------------

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
void PutType(Bytes& b, const char* type) { b.insert(b.end(), type, type + 4); }

Bytes Box(const char* type, const Bytes& content) {
  Bytes b;
  Put32(b, uint32_t(8 + content.size()));
  PutType(b, type);
  b.insert(b.end(), content.begin(), content.end());
  return b;
}
Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& content) {
  Bytes body = {version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)};
  body.insert(body.end(), content.begin(), content.end());
  return Box(type, body);
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The first box of `type` among the boxes in [begin, end), descending into `path`.
bool FindBox(const Bytes& file, size_t begin, size_t end, const std::vector<std::string>& path, size_t& at, size_t& size) {
  size_t p = begin;
  while (p + 8 <= end) {
    const size_t boxSize = Big32(&file[p]);
    if (boxSize < 8 || p + boxSize > end) return false;
    if (std::memcmp(&file[p + 4], path[0].data(), 4) == 0) {
      if (path.size() == 1) {
        at = p, size = boxSize;
        return true;
      }
      // meta and iinf are full boxes; iinf's entry count (16 bits, version 0) follows.
      const size_t header = path[0] == "meta" ? 12 : path[0] == "iinf" ? 14 : 8;
      return FindBox(file, p + header, p + boxSize, {path.begin() + 1, path.end()}, at, size);
    }
    p += boxSize;
  }
  return false;
}

// A single-picture HEIC's hvcC property and its picture's coded bytes (one extent).
bool TileParts(const Bytes& file, Bytes& hvcC, Bytes& data) {
  size_t at = 0, size = 0;
  if (!FindBox(file, 0, file.size(), {"meta", "iprp", "ipco", "hvcC"}, at, size)) return false;
  hvcC.assign(file.begin() + long(at), file.begin() + long(at + size));
  if (!FindBox(file, 0, file.size(), {"meta", "iloc"}, at, size)) return false;
  // libheif writes version 0 with 4-byte offsets, lengths and base offsets; the picture
  // is its first item (the only one), in one extent.
  const uint8_t* p = &file[at + 12];
  if (p[0] != 0x44 || p[1] != 0x40 || ((p[2] << 8) | p[3]) != 1) return false;
  const uint32_t extents = (p[12] << 8) | p[13];
  if (extents != 1) return false;
  const uint32_t offset = Big32(p + 8) + Big32(p + 14), length = Big32(p + 18);
  if (uint64_t(offset) + length > file.size()) return false;
  data.assign(file.begin() + offset, file.begin() + offset + length);
  return true;
}

// A grid HEIC of `columns` x `rows` tiles of the tile size, its output `width` x `height`
// (cut from the right and bottom tiles), each tile encoded by x265 through libheif.
bool EncodeGrid(int tileWidth, int tileHeight, int columns, int rows, int width, int height, Bytes& file) {
  std::vector<Bytes> properties;  // ipco's boxes; ipma indexes them from 1
  std::vector<Bytes> tileData;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      Form tile{"tile"};
      tile.Chroma = "420";
      tile.Width = tileWidth, tile.Height = tileHeight;
      heif_context* context = heif_context_alloc();
      heif_encoder* encoder = nullptr;
      Image image;
      Bytes encoded;
      bool ok = Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder), "encoder");
      if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->macOS_compatibility_workaround = 0;
        ok = MakeImage(image, tileWidth, tileHeight, 8, false, c * tileWidth, r * tileHeight, width, height) &&
             Check(heif_context_encode_image(context, image.Handle, encoder, options, nullptr), "tile");
        heif_encoding_options_free(options);
        heif_writer writer{1, WriteToBytes};
        ok = ok && Check(heif_context_write(context, &writer, &encoded), "write tile");
        heif_encoder_release(encoder);
      }
      heif_context_free(context);
      Bytes hvcC, data;
      if (!ok || !TileParts(encoded, hvcC, data)) return false;
      properties.push_back(hvcC);
      tileData.push_back(data);
    }
  const uint32_t tiles = uint32_t(columns * rows), gridId = tiles + 1;
  // ispe of a tile, ispe of the grid.
  properties.push_back(FullBox("ispe", 0, 0, Join({[&] { Bytes b; Put32(b, uint32_t(tileWidth)); Put32(b, uint32_t(tileHeight)); return b; }()})));
  properties.push_back(FullBox("ispe", 0, 0, Join({[&] { Bytes b; Put32(b, uint32_t(width)); Put32(b, uint32_t(height)); return b; }()})));
  const uint32_t tileIspe = uint32_t(properties.size() - 1), gridIspe = uint32_t(properties.size());

  Bytes infos;
  Put16(infos, gridId);
  for (uint32_t id = 1; id <= gridId; ++id) {
    Bytes entry;
    Put16(entry, id);
    Put16(entry, 0);
    PutType(entry, id == gridId ? "grid" : "hvc1");
    entry.push_back(0);
    infos = Join({infos, FullBox("infe", 2, id == gridId ? 0 : 1, entry)});  // tiles hidden
  }
  Bytes ipco;
  for (const Bytes& p : properties) ipco = Join({ipco, p});
  Bytes ipma;
  Put32(ipma, gridId);
  for (uint32_t id = 1; id <= gridId; ++id) {
    Put16(ipma, id);
    if (id == gridId) {
      ipma.push_back(1);
      ipma.push_back(uint8_t(gridIspe));
    } else {
      ipma.push_back(2);
      ipma.push_back(uint8_t(0x80 | id));  // its hvcC, essential
      ipma.push_back(uint8_t(tileIspe));
    }
  }
  Bytes dimg;
  Put16(dimg, gridId);
  Put16(dimg, tiles);
  for (uint32_t id = 1; id <= tiles; ++id) Put16(dimg, id);
  // The grid's description: version 0, flags 0 (16-bit sides), rows and columns less one.
  Bytes grid = {0, 0, uint8_t(rows - 1), uint8_t(columns - 1)};
  Put16(grid, uint32_t(width));
  Put16(grid, uint32_t(height));

  // iloc: version 1, 4-byte offsets and lengths, no base offset, construction method 0
  // for the tiles (in mdat) and 1 for the grid (in idat). The offsets are filled in once
  // the size of everything before mdat is known.
  auto makeMeta = [&](uint32_t mdatData) {
    Bytes iloc;
    iloc.push_back(0x44), iloc.push_back(0x00);
    Put16(iloc, gridId);
    uint32_t offset = mdatData;
    for (uint32_t id = 1; id <= gridId; ++id) {
      Put16(iloc, id);
      Put16(iloc, id == gridId ? 1 : 0);
      Put16(iloc, 0);
      Put16(iloc, 1);
      if (id == gridId) {
        Put32(iloc, 0);
        Put32(iloc, uint32_t(grid.size()));
      } else {
        Put32(iloc, offset);
        Put32(iloc, uint32_t(tileData[id - 1].size()));
        offset += uint32_t(tileData[id - 1].size());
      }
    }
    Bytes hdlr(4, 0);
    PutType(hdlr, "pict");
    hdlr.resize(hdlr.size() + 13, 0);
    Bytes pitm;
    Put16(pitm, gridId);
    return FullBox("meta", 0, 0,
                   Join({FullBox("hdlr", 0, 0, hdlr), FullBox("pitm", 0, 0, pitm), FullBox("iloc", 1, 0, iloc),
                         FullBox("iinf", 0, 0, infos), FullBox("iref", 0, 0, Box("dimg", dimg)),
                         Box("idat", grid), Box("iprp", Join({Box("ipco", ipco), FullBox("ipma", 0, 0, ipma)}))}));
  };
  Bytes ftyp;
  PutType(ftyp, "heic");
  Put32(ftyp, 0);
  PutType(ftyp, "mif1");
  PutType(ftyp, "heic");
  const Bytes head = Box("ftyp", ftyp);
  const size_t metaSize = makeMeta(0).size();
  Bytes mdat;
  for (const Bytes& t : tileData) mdat = Join({mdat, t});
  file = Join({head, makeMeta(uint32_t(head.size() + metaSize + 8)), Box("mdat", mdat)});
  return true;
}

// Adds the form's irot, imir and nclx colr properties to its picture, in a single-picture
// HEIC as libheif 1.15 writes one (ftyp, meta, mdat; the picture's item the only one):
// libheif's own orientation option turns the stored pixels and gives ispe the turned
// size, and its HEVC pictures carry their nclx in the coded stream only.
bool AddProperties(Bytes& file, const Form& form) {
  Bytes added;
  int count = 0;
  if (form.Rotation >= 0) added = Join({added, Box("irot", {uint8_t(form.Rotation)})}), ++count;
  if (form.Mirror >= 0) added = Join({added, Box("imir", {uint8_t(form.Mirror)})}), ++count;
  if (form.Cropped) {
    Bytes clap;
    for (int32_t v : {form.Width - 5, 1, form.Height - 5, 1, -5, 2, -5, 2}) Put32(clap, uint32_t(v));
    added = Join({added, Box("clap", clap)}), ++count;
  }
  if (form.Primaries && !form.Av1) {
    Bytes nclx;
    PutType(nclx, "nclx");
    Put16(nclx, uint32_t(form.Primaries));
    Put16(nclx, uint32_t(form.Transfer));
    Put16(nclx, 6);
    nclx.push_back(0x80);  // full range
    added = Join({added, Box("colr", nclx)}), ++count;
  }
  if (!count) return true;
  size_t meta = 0, metaSize = 0, iprp = 0, iprpSize = 0, ipco = 0, ipcoSize = 0, ipma = 0, ipmaSize = 0, iloc = 0,
         ilocSize = 0;
  if (!FindBox(file, 0, file.size(), {"meta"}, meta, metaSize) ||
      !FindBox(file, 0, file.size(), {"meta", "iprp"}, iprp, iprpSize) ||
      !FindBox(file, 0, file.size(), {"meta", "iprp", "ipco"}, ipco, ipcoSize) ||
      !FindBox(file, 0, file.size(), {"meta", "iprp", "ipma"}, ipma, ipmaSize) ||
      !FindBox(file, 0, file.size(), {"meta", "iloc"}, iloc, ilocSize))
    return false;
  int properties = 0;
  for (size_t p = ipco + 8; p < ipco + ipcoSize; p += Big32(&file[p])) ++properties;
  // ipma: version and flags 0, one entry: item (16 bits), count, 1-byte indexes.
  if (Big32(&file[ipma + 8]) != 0 || Big32(&file[ipma + 12]) != 1 || ipma < ipco) return false;
  const size_t countAt = ipma + 18;
  Bytes indexes;
  for (int i = 1; i <= count; ++i) indexes.push_back(uint8_t(properties + i));
  const uint32_t grown = uint32_t(added.size() + indexes.size());
  auto grow = [&](size_t at, uint32_t by) {
    const uint32_t v = Big32(&file[at]) + by;
    file[at] = uint8_t(v >> 24), file[at + 1] = uint8_t(v >> 16), file[at + 2] = uint8_t(v >> 8), file[at + 3] = uint8_t(v);
  };
  // iloc version 0, 4-byte base offset at 12 + 8 into its content: the data moves along.
  if (file[iloc + 12] != 0x44 || file[iloc + 13] != 0x40) return false;
  grow(iloc + 12 + 8, grown);
  const uint8_t associations = file[countAt];
  file[countAt] = uint8_t(associations + count);
  file.insert(file.begin() + long(countAt + 1 + associations), indexes.begin(), indexes.end());
  grow(ipma, uint32_t(indexes.size()));
  file.insert(file.begin() + long(ipco + ipcoSize), added.begin(), added.end());
  grow(ipco, uint32_t(added.size()));
  grow(iprp, grown);
  grow(meta, grown);
  return true;
}

// ---- profiles ---------------------------------------------------------------------------

Bytes SaveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  Bytes bytes;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// Matrix-shaper profiles of the given primaries (white D65) with sRGB's curve, or a gamma.
Bytes RgbProfile(const double xy[6], double gamma) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Bytes bytes = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

const double P3[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
const double Bt2020[6] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
// Adobe RGB (1998)'s primaries with a gamma of 2.2: the embedded profile.
const double Adobe[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};

// An Exif block with orientation 6 (which the file's transforms overrule), in a JPEG's
// form: the TIFF header first.
Bytes ExifTurned() {
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
}

const char XmpPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/heic\"/></rdf:RDF></x:xmpmeta>";

int WriteFixtures(const std::string& folder) {
  std::vector<Form> forms;
  forms.push_back(Form("heic-420-8.heic"));
  {
    Form f{"heic-444-8.heic"};
    f.Chroma = "444";
    forms.push_back(f);
  }
  {
    Form f{"heic-420-10.heic"};
    f.Bits = 10;
    forms.push_back(f);
  }
  {
    Form f{"heic-444-10.heic"};
    f.Chroma = "444", f.Bits = 10;
    forms.push_back(f);
  }
  {
    // Odd sides by a clean aperture: libheif 1.15 writes such a picture with an ispe that
    // the coded one does not have, which later libheifs refuse.
    Form f{"heic-clap.heic"};
    f.Cropped = true;
    forms.push_back(f);
  }
  struct Transformed {
    const char* Name;
    int Rotation, Mirror;
  };
  for (const Transformed& t : {Transformed{"heic-irot90.heic", 1, -1}, Transformed{"heic-irot180.heic", 2, -1},
                               Transformed{"heic-irot270.heic", 3, -1}, Transformed{"heic-imir0.heic", -1, 0},
                               Transformed{"heic-imir1.heic", -1, 1}, Transformed{"heic-irot90-imir0.heic", 1, 0}}) {
    Form f{t.Name};
    f.Rotation = t.Rotation, f.Mirror = t.Mirror;
    forms.push_back(f);
  }
  {
    Form f{"heic-alpha.heic"};
    f.Alpha = true;
    forms.push_back(f);
  }
  {
    Form f{"heic-exif-xmp.heic"};
    f.Exif = ExifTurned();
    f.Xmp.assign(XmpPacket, XmpPacket + sizeof XmpPacket - 1);
    forms.push_back(f);
  }
  {
    Form f{"heic-icc.heic"};
    f.Profile = RgbProfile(Adobe, 2.2);
    forms.push_back(f);
  }
  {
    Form f{"heic-nclx-p3.heic"};
    f.Primaries = 12, f.Transfer = 13;
    forms.push_back(f);
  }
  {
    // Both: the profile wins over the nclx's BT.2020.
    Form f{"heic-icc-and-nclx.heic"};
    f.Profile = RgbProfile(Adobe, 2.2);
    f.Primaries = 9, f.Transfer = 1;
    forms.push_back(f);
  }
  {
    Form f{"heic-nclx-pq.heic"};
    f.Primaries = 9, f.Transfer = 16;
    forms.push_back(f);
  }
  // Debian 12's aom encoder, through its libheif, stops on an assertion for 4:2:0 and
  // 4:4:4; its 4:2:2 pictures are whole.
  {
    Form f{"avif-8.avif"};
    f.Av1 = true, f.Chroma = "422";
    forms.push_back(f);
  }
  {
    Form f{"avif-10.avif"};
    f.Av1 = true, f.Bits = 10, f.Chroma = "422";
    forms.push_back(f);
  }
  {
    Form f{"camera-422-10.hif"};
    f.Chroma = "422", f.Bits = 10;
    forms.push_back(f);
  }
  std::string list;
  for (const Form& form : forms) {
    Bytes file;
    if (!Encode(form, file) || !AddProperties(file, form)) return 1;
    // A camera's HIF file names its 10-bit HEVC brand first.
    if (form.Name == std::string("camera-422-10.hif")) std::memcpy(&file[8], "heix", 4);
    if (!Write(folder + form.Name, file)) return 1;
    const bool swapped = form.Rotation == 1 || form.Rotation == 3;
    const int width = form.Cropped ? form.Width - 5 : form.Width, height = form.Cropped ? form.Height - 5 : form.Height;
    const std::string colours = !form.Profile.empty() ? "heic-icc.icc"
                                : form.Primaries == 12 ? "p3.icc"
                                : form.Primaries == 9  ? "bt2020.icc"
                                                       : "-";
    list += std::string(form.Name) + " " + std::to_string(swapped ? height : width) + " " +
            std::to_string(swapped ? width : height) + " " + std::to_string(form.Bits) + " " + colours + "\n";
  }
  Bytes grid;
  if (!EncodeGrid(64, 64, 3, 2, 176, 120, grid) || !Write(folder + "heic-grid.heic", grid)) return 1;
  list += "heic-grid.heic 176 120 8 -\n";
  // Larger pictures for the load's memory (not in the list): a grid of a phone's 512 x 512
  // tiles, and a deep picture turned by irot.
  Bytes large;
  if (!EncodeGrid(512, 512, 6, 5, 2900, 2500, large) || !Write(folder + "memory-grid.heic", large)) return 1;
  Form deep{"memory-10.heic"};
  deep.Width = 3400, deep.Height = 2700, deep.Bits = 10, deep.Rotation = 1;
  large.clear();
  if (!Encode(deep, large) || !AddProperties(large, deep) || !Write(folder + deep.Name, large)) return 1;
  // The profiles of the stated colours, for the conversions the suite checks: the
  // embedded one, and nclx's primaries with sRGB's curve (BT.2020's for PQ, which is
  // converted as if it were SDR).
  if (!Write(folder + "heic-icc.icc", RgbProfile(Adobe, 2.2)) || !Write(folder + "p3.icc", RgbProfile(P3, 0)) ||
      !Write(folder + "bt2020.icc", RgbProfile(Bt2020, 0)))
    return 1;
  return Write(folder + "list.txt", Bytes(list.begin(), list.end())) ? 0 : 1;
}

// ---- references -------------------------------------------------------------------------

bool ReadPng(const std::string& path, int& width, int& height, int& depth, int& channels, Bytes& rows) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  width = int(png_get_image_width(png, info));
  height = int(png_get_image_height(png, info));
  depth = png_get_bit_depth(png, info);
  channels = png_get_channels(png, info);
  if (depth == 16) png_set_swap(png);  // little-endian words
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  rows.assign(rowBytes * size_t(height), 0);
  std::vector<png_bytep> pointers(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) pointers[size_t(y)] = rows.data() + rowBytes * size_t(y);
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

int WriteReference(const std::string& in, const std::string& out) {
  int width = 0, height = 0, depth = 0, channels = 0;
  Bytes rows;
  if (!ReadPng(in, width, height, depth, channels, rows) || channels < 3) {
    std::fprintf(stderr, "write_heif_fixtures: cannot read %s\n", in.c_str());
    return 1;
  }
  Bytes rgb(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
    for (int c = 0; c < 3; ++c) {
      if (depth == 8) {
        rgb[3 * i + size_t(c)] = rows[i * size_t(channels) + size_t(c)];
        continue;
      }
      const uint8_t* word = &rows[(i * size_t(channels) + size_t(c)) * 2];
      const uint32_t v = uint32_t(word[0]) | uint32_t(word[1]) << 8;
      rgb[3 * i + size_t(c)] = uint8_t((v * 255 + 32767) / 65535);
    }
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(head.begin(), head.end());
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  return Write(out, ppm) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return WriteFixtures(std::string(argv[1]) + "/");
  if (argc == 4 && std::string(argv[1]) == "reference") return WriteReference(argv[2], argv[3]);
  std::fprintf(stderr, "usage: write_heif_fixtures FOLDER | reference IN.png OUT.ppm\n");
  return 2;
}
