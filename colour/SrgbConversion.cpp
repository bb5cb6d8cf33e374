#include "colour/SrgbConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include <lcms2.h>

#include "codecs/ByteOrder.h"
#include "image/ParallelUnits.h"

namespace {

// RAII for an lcms2 profile handle.
class Profile {
 public:
  explicit Profile(cmsHPROFILE handle) : Handle(handle) {}
  ~Profile() {
    if (Handle) cmsCloseProfile(Handle);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE Handle;
};

// A grey picture's pixels are three equal bytes: the transform reads the first.
constexpr cmsUInt32Number GreyOfBgr = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);

cmsUInt32Number InputFormat(PictureColours colours) {
  switch (colours) {
    case PictureColours::Grey: return GreyOfBgr;
    case PictureColours::Cmyk: return TYPE_CMYK_8;
    case PictureColours::Rgb: break;
  }
  return TYPE_BGR_8;
}

cmsColorSpaceSignature SpaceOf(PictureColours colours) {
  switch (colours) {
    case PictureColours::Grey: return cmsSigGrayData;
    case PictureColours::Cmyk: return cmsSigCmykData;
    case PictureColours::Rgb: break;
  }
  return cmsSigRgbData;
}

// Closer than this to sRGB's, a colorant (D50 XYZ) or a tone curve (0..1) is sRGB's: the
// sRGB profiles in use differ from one another by less, any other colour space by far more.
constexpr double ColorantTolerance = 0.002;
constexpr double CurveTolerance = 0.5 / 255;

bool SameCurve(const cmsToneCurve* curve, const cmsToneCurve* srgb) {
  if (!curve) return false;
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    if (std::fabs(cmsEvalToneCurveFloat(curve, x) - cmsEvalToneCurveFloat(srgb, x)) > CurveTolerance) return false;
  }
  return true;
}

bool SameColorant(cmsHPROFILE profile, cmsHPROFILE srgb, cmsTagSignature tag) {
  const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
  const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, tag));
  return a && b && std::fabs(a->X - b->X) <= ColorantTolerance && std::fabs(a->Y - b->Y) <= ColorantTolerance &&
         std::fabs(a->Z - b->Z) <= ColorantTolerance;
}

// An RGB matrix-shaper profile with sRGB's colorants and curves, or a grey one with sRGB's
// curve: converting would only add rounding.
bool DescribesSrgb(cmsHPROFILE profile, cmsHPROFILE srgb, PictureColours colours) {
  const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
  if (colours == PictureColours::Grey)
    return SameCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag)), srgbCurve);
  if (colours != PictureColours::Rgb || !cmsIsMatrixShaper(profile)) return false;
  for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
    if (!SameColorant(profile, srgb, tag)) return false;
  for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
    if (!SameCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag)), srgbCurve)) return false;
  return true;
}

// The inverse of a 3 x 3 matrix; false when it has none.
bool Inverse(const double m[3][3], double inverse[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::fabs(det) < 1e-12) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inverse[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  return true;
}

// Columns: the red, green and blue colorants.
bool ColorantMatrix(cmsHPROFILE profile, double m[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int j = 0; j < 3; ++j) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[j]));
    if (!xyz) return false;
    m[0][j] = xyz->X, m[1][j] = xyz->Y, m[2][j] = xyz->Z;
  }
  return true;
}

// lcms2's fixed-point rules of its 8-bit matrix-shaper path.
int32_t ToFixed14(double x) { return static_cast<int32_t>(std::floor(x * 16384.0 + 0.5)); }
uint8_t To8(double unit) {
  const double word = std::clamp(std::floor(std::clamp(unit, 0.0, 1.0) * 65535.0 + 0.5), 0.0, 65535.0);
  return static_cast<uint8_t>(((static_cast<uint32_t>(word) * 65281u + 8388608u) >> 24) & 0xFFu);
}

// sRGB's curve back from linear light (1.14 fixed point) to 8 bits, the same for every
// profile and made once: its 16385 points cost more than the rest of a conversion's tables.
// Empty when lcms2 gives no such curve.
const std::vector<uint8_t>& SrgbLevels() {
  static const std::vector<uint8_t> levels = [] {
    std::vector<uint8_t> made;
    Profile srgb(cmsCreate_sRGBProfile());
    const auto* curve = srgb.Handle ? static_cast<const cmsToneCurve*>(cmsReadTag(srgb.Handle, cmsSigRedTRCTag)) : nullptr;
    cmsToneCurve* back = curve ? cmsReverseToneCurve(curve) : nullptr;
    if (!back) return made;
    made.resize(16385);
    for (int i = 0; i <= 16384; ++i) made[i] = To8(cmsEvalToneCurveFloat(back, static_cast<cmsFloat32Number>(i / 16384.0)));
    cmsFreeToneCurve(back);
    return made;
  }();
  return levels;
}

}  // namespace

// Grey: the three output levels of each input level, as lcms2 gives them. Matrix-shaper
// RGB: each channel's curve into linear light (1.14 fixed point), the matrix from the
// profile's colorants to sRGB's, sRGB's curve back; as lcms2 evaluates such a transform
// for 8 bits, checked against it when made.
struct SrgbTables {
  bool Grey = false;
  uint8_t GreyLevels[256][3] = {};
  // Curves within 0..16384 and every matrix entry below 2.5 in size (40960), so a row of
  // the matrix times a pixel stays within 32 bits.
  int32_t Curves[3][256] = {};
  int32_t Matrix[3][3] = {};
  const uint8_t* Output = nullptr;  // SrgbLevels()

  void ConvertRow(uint8_t* row, int32_t width) const {
    if (Grey) {
      for (int32_t x = 0; x < width; ++x, row += 3) {
        const uint8_t* level = GreyLevels[row[0]];
        row[0] = level[0], row[1] = level[1], row[2] = level[2];
      }
      return;
    }
    // The matrix in locals: the row's bytes could alias the tables for the compiler, which
    // would read it again for every pixel.
    const int32_t m00 = Matrix[0][0], m01 = Matrix[0][1], m02 = Matrix[0][2];
    const int32_t m10 = Matrix[1][0], m11 = Matrix[1][1], m12 = Matrix[1][2];
    const int32_t m20 = Matrix[2][0], m21 = Matrix[2][1], m22 = Matrix[2][2];
    const int32_t *red = Curves[0], *green = Curves[1], *blue = Curves[2];
    const uint8_t* output = Output;
    auto level = [](int32_t fixed) { return static_cast<size_t>(std::clamp<int32_t>((fixed + 0x2000) >> 14, 0, 16384)); };
    for (int32_t x = 0; x < width; ++x, row += 3) {
      const int32_t r = red[row[2]], g = green[row[1]], b = blue[row[0]];
      const size_t outR = level(m00 * r + m01 * g + m02 * b);
      const size_t outG = level(m10 * r + m11 * g + m12 * b);
      const size_t outB = level(m20 * r + m21 * g + m22 * b);
      row[0] = output[outB], row[1] = output[outG], row[2] = output[outR];
    }
  }
};

namespace {

std::unique_ptr<const SrgbTables> GreyTables(cmsHTRANSFORM transform) {
  auto tables = std::make_unique<SrgbTables>();
  tables->Grey = true;
  uint8_t levels[256 * 3];
  for (int v = 0; v < 256; ++v) levels[3 * v] = levels[3 * v + 1] = levels[3 * v + 2] = static_cast<uint8_t>(v);
  uint8_t out[256 * 3];
  cmsDoTransform(transform, levels, out, 256);
  std::memcpy(tables->GreyLevels, out, sizeof out);
  return tables;
}

// Converting the colours of a grid (9 levels a channel: corners, edges, the grey axis)
// with both: no channel more than 1 apart.
bool AgreesWithTransform(const SrgbTables& tables, cmsHTRANSFORM transform) {
  constexpr int Steps = 9;
  std::vector<uint8_t> grid;
  for (int r = 0; r < Steps; ++r)
    for (int g = 0; g < Steps; ++g)
      for (int b = 0; b < Steps; ++b)
        grid.insert(grid.end(), {uint8_t(b * 255 / (Steps - 1)), uint8_t(g * 255 / (Steps - 1)),
                                 uint8_t(r * 255 / (Steps - 1))});
  std::vector<uint8_t> expected(grid.size());
  const int32_t pixels = static_cast<int32_t>(grid.size() / 3);
  cmsDoTransform(transform, grid.data(), expected.data(), static_cast<cmsUInt32Number>(pixels));
  tables.ConvertRow(grid.data(), pixels);
  for (size_t i = 0; i < grid.size(); ++i)
    if (std::abs(int(grid[i]) - int(expected[i])) > 1) return false;
  return true;
}

// The tables of an RGB profile that lcms2 would convert through its colorants and curves
// for this intent (a profile with tables for the intent goes through lcms2 itself).
std::unique_ptr<const SrgbTables> MatrixShaperTables(cmsHPROFILE profile, cmsHPROFILE srgb, cmsUInt32Number intent) {
  if (!cmsIsMatrixShaper(profile) || cmsIsCLUT(profile, intent, LCMS_USED_AS_INPUT)) return nullptr;
  double from[3][3], to[3][3], toInverse[3][3];
  if (!ColorantMatrix(profile, from) || !ColorantMatrix(srgb, to) || !Inverse(to, toInverse)) return nullptr;
  auto tables = std::make_unique<SrgbTables>();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += toInverse[i][k] * from[k][j];
      if (!(std::fabs(sum) < 2.5)) return nullptr;
      tables->Matrix[i][j] = ToFixed14(sum);
    }
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
    if (!curve) return nullptr;
    for (int i = 0; i < 256; ++i) {
      const double y = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(i / 255.0));
      if (!(y >= 0 && y <= 1)) return nullptr;
      tables->Curves[c][i] = ToFixed14(y);
    }
  }
  if (SrgbLevels().empty()) return nullptr;
  tables->Output = SrgbLevels().data();
  return tables;
}

ProfileConversion MakeConversion(const std::vector<uint8_t>& bytes, PictureColours colours) {
  ProfileConversion result;
  result.Unusable = true;
  // The header's size must fit the bytes: a cut profile would be read without its end.
  if (bytes.size() < 132 || BigEndian32(bytes.data()) > bytes.size()) return result;
  Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile.Handle || cmsGetColorSpace(profile.Handle) != SpaceOf(colours)) return result;
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.Handle);
  if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigOutputClass &&
      kind != cmsSigColorSpaceClass)
    return result;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb.Handle) return result;
  if (DescribesSrgb(profile.Handle, srgb.Handle, colours)) {
    result.Unusable = false;
    return result;
  }
  const cmsUInt32Number intent = cmsIsIntentSupported(profile.Handle, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)
                                     ? INTENT_PERCEPTUAL
                                     : INTENT_RELATIVE_COLORIMETRIC;
  // Without the one-pixel cache a transform is only read, so threads can share it.
  auto transformOf = [&](cmsUInt32Number flags) {
    return cmsCreateTransform(profile.Handle, InputFormat(colours), srgb.Handle, TYPE_BGR_8, intent,
                              cmsFLAGS_NOCACHE | flags);
  };
  std::unique_ptr<const SrgbTables> tables;
  cmsHTRANSFORM transform = nullptr;
  if (colours == PictureColours::Rgb) {
    // The tables are checked against lcms2's unoptimised pipeline, which is made at once,
    // where its optimised form builds tables of its own (about 20 ms under Wine); that form
    // is made only when the tables do not agree.
    tables = MatrixShaperTables(profile.Handle, srgb.Handle, intent);
    if (tables) transform = transformOf(cmsFLAGS_NOOPTIMIZE);
    if (tables && (!transform || !AgreesWithTransform(*tables, transform))) {
      if (transform) cmsDeleteTransform(transform);
      transform = nullptr;
      tables.reset();
    }
  }
  if (!transform) transform = transformOf(0);
  if (!transform) return result;
  result.Unusable = false;
  if (colours == PictureColours::Grey) tables = GreyTables(transform);
  result.Conversion = std::make_shared<SrgbConversion>(transform, colours, std::move(tables));
  return result;
}

// The conversions of the profiles seen last, the latest first, up to a count and to the
// bytes of their profiles (a profile may be as large as 4 MiB). A conversion is made
// outside the lock: a thread that needs another profile's does not wait for it, one that
// needs the same waits for its end.
struct CachedConversion {
  std::vector<uint8_t> Bytes;
  PictureColours Colours;
  std::shared_future<ProfileConversion> Conversion;
};
constexpr size_t CachedConversions = 16;
constexpr size_t CachedProfileBytes = size_t(8) << 20;
std::mutex CacheMutex;
std::list<CachedConversion> Cache;
size_t CacheBytes = 0;

// Rows a thread converts at a time, and the pixels below which one thread does all.
constexpr int32_t RowsPerUnit = 16;
constexpr double PixelsPerThread = 250000;
constexpr int MaxThreads = 8;

}  // namespace

SrgbConversion::SrgbConversion(void* transform, PictureColours colours, std::unique_ptr<const SrgbTables> tables)
    : Colours(colours), Transform(transform), Tables(std::move(tables)) {}

SrgbConversion::~SrgbConversion() { cmsDeleteTransform(Transform); }

void SrgbConversion::ConvertPicture(Bitmap& picture) const {
  const int32_t width = picture.Width(), height = picture.Height();
  if (width <= 0 || height <= 0) return;
  const int32_t units = (height + RowsPerUnit - 1) / RowsPerUnit;
  const int threads = std::clamp(
      static_cast<int>(std::min<double>(static_cast<double>(width) * height / PixelsPerThread,
                                        std::max(1u, std::thread::hardware_concurrency()))),
      1, MaxThreads);
  RunUnits(threads, units, SafePoint{}, [&](int32_t unit, int) {
    const int32_t end = std::min(height, (unit + 1) * RowsPerUnit);
    std::vector<uint8_t> converted(Tables ? 0 : 3 * static_cast<size_t>(width));
    for (int32_t y = unit * RowsPerUnit; y < end; ++y) ConvertRow(picture.Row(y), width, converted.data());
  });
}

void SrgbConversion::ConvertRow(uint8_t* bgr, int32_t count) const {
  if (count <= 0) return;
  std::vector<uint8_t> converted(Tables ? 0 : 3 * static_cast<size_t>(count));
  ConvertRow(bgr, count, converted.data());
}

void SrgbConversion::ConvertRow(uint8_t* bgr, int32_t count, uint8_t* scratch) const {
  if (Tables) {
    Tables->ConvertRow(bgr, count);
    return;
  }
  cmsDoTransform(Transform, bgr, scratch, static_cast<cmsUInt32Number>(count));
  std::memcpy(bgr, scratch, 3 * static_cast<size_t>(count));
}

void SrgbConversion::ConvertInks(const uint8_t* inks, uint8_t* bgr, int32_t count) const {
  if (count > 0) cmsDoTransform(Transform, inks, bgr, static_cast<cmsUInt32Number>(count));
}

ProfileConversion ConversionToSrgb(const std::vector<uint8_t>& profile, PictureColours colours) {
  if (profile.empty()) return ProfileConversion{};
  std::promise<ProfileConversion> making;
  std::shared_future<ProfileConversion> conversion;
  bool maker = false;
  {
    std::lock_guard<std::mutex> lock(CacheMutex);
    for (auto i = Cache.begin(); i != Cache.end(); ++i) {
      if (i->Colours == colours && i->Bytes == profile) {
        Cache.splice(Cache.begin(), Cache, i);
        conversion = Cache.front().Conversion;
        break;
      }
    }
    if (!conversion.valid()) {
      maker = true;
      conversion = making.get_future().share();
      Cache.push_front(CachedConversion{profile, colours, conversion});
      CacheBytes += profile.size();
      while (Cache.size() > 1 && (Cache.size() > CachedConversions || CacheBytes > CachedProfileBytes)) {
        CacheBytes -= Cache.back().Bytes.size();
        Cache.pop_back();
      }
    }
  }
  if (maker) {
    try {
      making.set_value(MakeConversion(profile, colours));
    } catch (...) {
      // Out of memory: those waiting get the same answer, and the next try starts anew.
      making.set_exception(std::current_exception());
      std::lock_guard<std::mutex> lock(CacheMutex);
      for (auto i = Cache.begin(); i != Cache.end(); ++i) {
        if (i->Bytes == profile && i->Colours == colours) {
          CacheBytes -= i->Bytes.size();
          Cache.erase(i);
          break;
        }
      }
      throw;
    }
  }
  return conversion.get();
}
