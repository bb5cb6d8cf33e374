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

#include <algorithm>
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

// A single-picture file's codec configuration (hvcC or av1C) and its picture's coded bytes
// (one extent).
bool TileParts(const Bytes& file, const char* configType, Bytes& config, Bytes& data) {
  size_t at = 0, size = 0;
  if (!FindBox(file, 0, file.size(), {"meta", "iprp", "ipco", configType}, at, size)) return false;
  config.assign(file.begin() + long(at), file.begin() + long(at + size));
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

// The opacity ramp of MakeImage, as a monochrome picture (the alpha image of a grid's tile).
bool MakeOpacity(Image& image, int width, int height, int bits) {
  if (!Check(heif_image_create(width, height, heif_colorspace_monochrome, heif_chroma_monochrome, &image.Handle), "alpha"))
    return false;
  if (!Check(heif_image_add_plane(image.Handle, heif_channel_Y, width, height, bits), "alpha plane")) return false;
  int stride = 0;
  uint8_t* rows = heif_image_get_plane(image.Handle, heif_channel_Y, &stride);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t v = 65535u * uint32_t(x % 32) / 31;
      if (bits > 8) {
        uint8_t* at = rows + y * stride + x * 2;
        at[0] = uint8_t(v >> (16 - bits)), at[1] = uint8_t(v >> (24 - bits));
      } else {
        rows[y * stride + x] = uint8_t(v >> 8);
      }
    }
  return true;
}

// A grid of `Columns` x `Rows` tiles of the tile's form (its size, codec, chroma, depth),
// its output `Width` x `Height` (cut from the right and bottom tiles), with an alpha grid
// of the same tiles when asked, and the grid's own transforms and nclx colours.
struct GridForm {
  explicit GridForm(const char* name) : Name(name) {}
  const char* Name;
  Form Tile{"tile"};
  int Columns = 3, Rows = 2, Width = 176, Height = 120;
  bool Alpha = false, Premultiplied = false;
  int Rotation = -1, Mirror = -1;
  bool MirrorFirst = false;
  bool Cropped = false;
  int Primaries = 0, Transfer = 0;
  // Listed with its upright size, for the comparison with heif-convert's picture.
  bool Listed = true;
  // Every tile of the grid is the first tile's item, its coded data cut to this many bytes
  // (0: whole): a large grid of a few bytes.
  bool OneTile = false;
  size_t CutTile = 0;
  // The tiles' ispe, when it is not the coded tiles' size.
  int TileIspeWidth = 0, TileIspeHeight = 0;
};

// One tile (or its opacity) encoded through libheif, as a single picture's parts.
bool EncodeTile(const GridForm& grid, int column, int row, bool opacity, Bytes& config, Bytes& data) {
  const Form& form = grid.Tile;
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  Image image;
  Bytes encoded;
  bool ok = Check(heif_context_get_encoder_for_format(context, form.Av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                                      &encoder),
                  "encoder");
  if (ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    if (!opacity) ok = Check(heif_encoder_set_parameter_string(encoder, "chroma", form.Chroma), "chroma");
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->macOS_compatibility_workaround = 0;
    ok = ok &&
         (opacity ? MakeOpacity(image, form.Width, form.Height, form.Bits)
                  : MakeImage(image, form.Width, form.Height, form.Bits, false, column * form.Width, row * form.Height,
                              grid.Width, grid.Height)) &&
         Check(heif_context_encode_image(context, image.Handle, encoder, options, nullptr), "tile");
    heif_encoding_options_free(options);
    heif_writer writer{1, WriteToBytes};
    ok = ok && Check(heif_context_write(context, &writer, &encoded), "write tile");
    heif_encoder_release(encoder);
  }
  heif_context_free(context);
  return ok && TileParts(encoded, form.Av1 ? "av1C" : "hvcC", config, data);
}

Bytes IspeBox(int width, int height) {
  Bytes b;
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  return FullBox("ispe", 0, 0, b);
}

bool EncodeGrid(const GridForm& g, Bytes& file) {
  const uint32_t tiles = uint32_t(g.Columns * g.Rows);
  const uint32_t planes = g.Alpha ? 2 : 1;
  std::vector<Bytes> properties;  // ipco's boxes; ipma indexes them from 1: first each tile's configuration
  std::vector<Bytes> tileData;
  const int encodedRows = g.OneTile ? 1 : g.Rows, encodedColumns = g.OneTile ? 1 : g.Columns;
  for (uint32_t plane = 0; plane < planes; ++plane)
    for (int r = 0; r < encodedRows; ++r)
      for (int c = 0; c < encodedColumns; ++c) {
        Bytes config, data;
        if (!EncodeTile(g, c, r, plane == 1, config, data)) return false;
        if (g.CutTile) data.resize(std::min(data.size(), g.CutTile));
        properties.push_back(config);
        tileData.push_back(data);
      }
  const uint32_t items = uint32_t(encodedRows * encodedColumns);
  const uint32_t coded = items * planes, gridId = coded + 1, alphaId = g.Alpha ? gridId + 1 : 0;
  const uint32_t lastId = g.Alpha ? alphaId : gridId;
  auto add = [&](const Bytes& box) {
    properties.push_back(box);
    return uint8_t(properties.size());
  };
  const uint8_t tileIspe = add(IspeBox(g.TileIspeWidth ? g.TileIspeWidth : g.Tile.Width,
                                       g.TileIspeHeight ? g.TileIspeHeight : g.Tile.Height));
  const uint8_t gridIspe = add(IspeBox(g.Width, g.Height));
  std::vector<uint8_t> gridProperties = {gridIspe};
  const uint8_t rotation = g.Rotation >= 0 ? add(Box("irot", {uint8_t(g.Rotation)})) : 0;
  const uint8_t mirror = g.Mirror >= 0 ? add(Box("imir", {uint8_t(g.Mirror)})) : 0;
  if (mirror && g.MirrorFirst) gridProperties.push_back(uint8_t(0x80 | mirror));
  if (rotation) gridProperties.push_back(uint8_t(0x80 | rotation));
  if (mirror && !g.MirrorFirst) gridProperties.push_back(uint8_t(0x80 | mirror));
  if (g.Cropped) {
    Bytes clap;
    for (int32_t v : {g.Width - 5, 1, g.Height - 5, 1, -5, 2, -5, 2}) Put32(clap, uint32_t(v));
    gridProperties.push_back(uint8_t(0x80 | add(Box("clap", clap))));
  }
  if (g.Primaries) {
    Bytes nclx;
    PutType(nclx, "nclx");
    Put16(nclx, uint32_t(g.Primaries));
    Put16(nclx, uint32_t(g.Transfer));
    Put16(nclx, 6);
    nclx.push_back(0x80);  // full range
    gridProperties.push_back(add(Box("colr", nclx)));
  }
  const char alphaUrn[] = "urn:mpeg:hevc:2015:auxid:1";
  const uint8_t auxC = g.Alpha ? add(FullBox("auxC", 0, 0, Bytes(alphaUrn, alphaUrn + sizeof alphaUrn))) : 0;
  if (properties.size() > 127) return false;

  Bytes infos;
  Put16(infos, lastId);
  for (uint32_t id = 1; id <= lastId; ++id) {
    Bytes entry;
    Put16(entry, id);
    Put16(entry, 0);
    PutType(entry, id >= gridId ? "grid" : g.Tile.Av1 ? "av01" : "hvc1");
    entry.push_back(0);
    infos = Join({infos, FullBox("infe", 2, id == gridId ? 0 : 1, entry)});  // all but the grid hidden
  }
  Bytes ipco;
  for (const Bytes& p : properties) ipco = Join({ipco, p});
  Bytes ipma;
  Put32(ipma, lastId);
  for (uint32_t id = 1; id <= lastId; ++id) {
    Put16(ipma, id);
    std::vector<uint8_t> associated;
    if (id <= coded)
      associated = {uint8_t(0x80 | id), tileIspe};  // its configuration, essential
    else if (id == gridId)
      associated = gridProperties;
    else
      associated = {gridIspe, uint8_t(0x80 | auxC)};
    ipma.push_back(uint8_t(associated.size()));
    ipma.insert(ipma.end(), associated.begin(), associated.end());
  }
  Bytes iref;
  auto reference = [&](const char* type, uint32_t from, std::vector<uint32_t> to) {
    Bytes r;
    Put16(r, from);
    Put16(r, uint32_t(to.size()));
    for (uint32_t id : to) Put16(r, id);
    iref = Join({iref, Box(type, r)});
  };
  std::vector<uint32_t> colourTiles, alphaTiles;
  for (uint32_t t = 0; t < tiles; ++t) {
    const uint32_t id = g.OneTile ? 1 : t + 1;
    colourTiles.push_back(id), alphaTiles.push_back(items + id);
  }
  reference("dimg", gridId, colourTiles);
  if (g.Alpha) {
    reference("dimg", alphaId, alphaTiles);
    reference("auxl", alphaId, {gridId});
    if (g.Premultiplied) reference("prem", gridId, {alphaId});
  }
  // The grid's description: version 0, flags 0 (16-bit sides), rows and columns less one.
  Bytes description = {0, 0, uint8_t(g.Rows - 1), uint8_t(g.Columns - 1)};
  Put16(description, uint32_t(g.Width));
  Put16(description, uint32_t(g.Height));
  Bytes idat = description;
  if (g.Alpha) idat = Join({idat, description});

  // iloc: version 1, 4-byte offsets and lengths, no base offset, construction method 0
  // for the tiles (in mdat) and 1 for the grids (in idat). The offsets are filled in once
  // the size of everything before mdat is known.
  auto makeMeta = [&](uint32_t mdatData) {
    Bytes iloc;
    iloc.push_back(0x44), iloc.push_back(0x00);
    Put16(iloc, lastId);
    uint32_t offset = mdatData;
    for (uint32_t id = 1; id <= lastId; ++id) {
      Put16(iloc, id);
      Put16(iloc, id >= gridId ? 1 : 0);
      Put16(iloc, 0);
      Put16(iloc, 1);
      if (id >= gridId) {
        Put32(iloc, uint32_t((id - gridId) * description.size()));
        Put32(iloc, uint32_t(description.size()));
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
                         FullBox("iinf", 0, 0, infos), FullBox("iref", 0, 0, iref), Box("idat", idat),
                         Box("iprp", Join({Box("ipco", ipco), FullBox("ipma", 0, 0, ipma)}))}));
  };
  Bytes ftyp;
  PutType(ftyp, g.Tile.Av1 ? "avif" : "heic");
  Put32(ftyp, 0);
  PutType(ftyp, "mif1");
  PutType(ftyp, g.Tile.Av1 ? "avif" : "heic");
  const Bytes head = Box("ftyp", ftyp);
  const size_t metaSize = makeMeta(0).size();
  Bytes mdat;
  for (const Bytes& t : tileData) mdat = Join({mdat, t});
  file = Join({head, makeMeta(uint32_t(head.size() + metaSize + 8)), Box("mdat", mdat)});
  return true;
}

// The grids of the suite: every form that comes in rows, and those that libheif's whole
// grid gives otherwise (decoded whole).
std::vector<GridForm> GridForms() {
  std::vector<GridForm> grids;
  auto grid = [&](const char* name, const char* chroma, int bits, bool av1 = false) -> GridForm& {
    grids.emplace_back(name);
    GridForm& g = grids.back();
    g.Tile.Width = g.Tile.Height = 64;
    g.Tile.Chroma = chroma, g.Tile.Bits = bits, g.Tile.Av1 = av1;
    return g;
  };
  grid("heic-grid.heic", "420", 8);
  grid("grid-420-10.heic", "420", 10);
  grid("grid-444-8.heic", "444", 8);
  grid("grid-444-10.heic", "444", 10).Width = 150;
  grid("grid-422-10.heic", "422", 10);
  grid("grid-avif-422-8.avif", "422", 8, true);
  grid("grid-avif-422-10.avif", "422", 10, true).Height = 100;
  {
    GridForm& g = grid("grid-odd-sides.heic", "420", 8);
    g.Width = 175, g.Height = 119;
  }
  {
    // Tiles of odd sides (AV1 codes them), the grid's sides odd too. It and the two turned
    // grids below that libheif interpolates are not listed: the heif-convert of Debian 12
    // puts them together otherwise.
    GridForm& g = grid("grid-odd-tiles.avif", "422", 8, true);
    g.Tile.Width = 63, g.Tile.Height = 47, g.Rows = 3, g.Width = 181, g.Height = 131;
    g.Listed = false;
  }
  grid("grid-nclx-p3.heic", "420", 8).Primaries = 12;
  grids.back().Transfer = 13;
  grid("grid-alpha.heic", "420", 8).Alpha = true;
  {
    GridForm& g = grid("grid-premultiplied.heic", "420", 8);
    g.Alpha = g.Premultiplied = true;
    g.Listed = false;  // heif-convert keeps its colours premultiplied
  }
  {
    GridForm& g = grid("grid-alpha-10.heic", "444", 10);
    g.Alpha = g.Premultiplied = true;
    g.Listed = false;
  }
  struct Turned {
    const char* Name;
    const char* Chroma;
    int Rotation, Mirror;
    bool MirrorFirst;
  };
  for (const Turned& t : {Turned{"grid-irot90.heic", "420", 1, -1, false}, Turned{"grid-irot180.heic", "420", 2, -1, false},
                          Turned{"grid-irot270.heic", "420", 3, -1, false}, Turned{"grid-imir0.heic", "420", -1, 0, false},
                          Turned{"grid-imir1.heic", "420", -1, 1, false},
                          Turned{"grid-irot90-imir1.heic", "420", 1, 1, false},
                          Turned{"grid-imir1-irot90.heic", "420", 1, 1, true},
                          Turned{"grid-422-irot180-imir0.heic", "422", 2, 0, false},
                          Turned{"grid-444-irot270-imir1.heic", "444", 3, 1, false}}) {
    GridForm& g = grid(t.Name, t.Chroma, 8);
    g.Rotation = t.Rotation, g.Mirror = t.Mirror, g.MirrorFirst = t.MirrorFirst;
  }
  // Decoded whole: a quarter turn of 4:2:2, a turn of odd subsampled sides, a turn with
  // alpha, a clean aperture.
  grid("grid-422-irot90.heic", "422", 8).Rotation = 1;
  grids.back().Listed = false;
  {
    GridForm& g = grid("grid-odd-irot90.heic", "420", 8);
    g.Width = 175, g.Height = 119, g.Rotation = 1;
    g.Listed = false;
  }
  {
    GridForm& g = grid("grid-alpha-imir1.heic", "420", 8);
    g.Alpha = true, g.Mirror = 1;
  }
  grid("grid-clap.heic", "420", 8).Cropped = true;
  return grids;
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
  for (const GridForm& g : GridForms()) {
    Bytes grid;
    if (!EncodeGrid(g, grid) || !Write(folder + g.Name, grid)) return 1;
    if (!g.Listed) continue;
    const bool swapped = g.Rotation == 1 || g.Rotation == 3;
    const int width = g.Cropped ? g.Width - 5 : g.Width, height = g.Cropped ? g.Height - 5 : g.Height;
    list += std::string(g.Name) + " " + std::to_string(swapped ? height : width) + " " +
            std::to_string(swapped ? width : height) + " " + std::to_string(g.Tile.Bits) + " " +
            (g.Primaries == 12 ? "p3.icc" : "-") + "\n";
  }
  // Larger pictures for the load's memory (not in the list): grids of a phone's 512 x 512
  // tiles, HEVC of 8 and 10 bits, AV1, HEVC with premultiplied alpha, and a deep picture
  // turned by irot.
  {
    GridForm g{"memory-grid.heic"};
    g.Tile.Width = g.Tile.Height = 512;
    g.Columns = 6, g.Rows = 5, g.Width = 2900, g.Height = 2500;
    Bytes large;
    if (!EncodeGrid(g, large) || !Write(folder + g.Name, large)) return 1;
    g.Name = "memory-grid-10.heic";
    g.Tile.Bits = 10, g.Tile.Chroma = "444", g.Columns = 5, g.Rows = 4, g.Width = 2400, g.Height = 1900;
    g.Rotation = 1;
    if (!EncodeGrid(g, large) || !Write(folder + g.Name, large)) return 1;
    g.Name = "memory-grid.avif";
    g.Tile.Av1 = true, g.Tile.Bits = 8, g.Tile.Chroma = "422", g.Columns = 4, g.Rows = 3, g.Width = 2000,
    g.Height = 1500, g.Rotation = -1;
    if (!EncodeGrid(g, large) || !Write(folder + g.Name, large)) return 1;
    g.Name = "memory-grid-alpha.heic";
    g.Tile.Av1 = false, g.Tile.Chroma = "444", g.Alpha = g.Premultiplied = true;
    if (!EncodeGrid(g, large) || !Write(folder + g.Name, large)) return 1;
  }
  {
    // The largest picture a grid's 16-bit sides can hold, 65535 x 65535, in 31 x 31 tiles
    // (libheif takes at most 1000 references) of 2116 x 2116, every one the same tile item
    // of 16 bytes.
    GridForm g{"hostile-grid.heic"};
    g.Tile.Width = g.Tile.Height = 64;
    g.TileIspeWidth = g.TileIspeHeight = 2116;
    g.Columns = g.Rows = 31, g.Width = g.Height = 65535;
    g.OneTile = true, g.CutTile = 16;
    Bytes hostile;
    if (!EncodeGrid(g, hostile) || !Write(folder + g.Name, hostile)) return 1;
  }
  Bytes large;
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
