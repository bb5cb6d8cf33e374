#include "colour/SrgbConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include <lcms2.h>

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

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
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
  cmsHTRANSFORM transform = cmsCreateTransform(profile.Handle, InputFormat(colours), srgb.Handle, TYPE_BGR_8,
                                               intent, cmsFLAGS_NOCACHE);
  if (!transform) return result;
  result.Unusable = false;
  result.Conversion = std::make_shared<SrgbConversion>(transform, colours);
  return result;
}

// The conversions of the profiles seen last, the latest first, up to a count and to the
// bytes of their profiles (a profile may be as large as 4 MiB).
struct CachedConversion {
  std::vector<uint8_t> Bytes;
  PictureColours Colours;
  ProfileConversion Conversion;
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
    std::vector<uint8_t> converted(3 * static_cast<size_t>(width));
    const int32_t end = std::min(height, (unit + 1) * RowsPerUnit);
    for (int32_t y = unit * RowsPerUnit; y < end; ++y) {
      uint8_t* row = picture.Row(y);
      cmsDoTransform(Transform, row, converted.data(), static_cast<cmsUInt32Number>(width));
      std::memcpy(row, converted.data(), converted.size());
    }
  });
}

void SrgbConversion::ConvertInks(const uint8_t* inks, uint8_t* bgr, int32_t count) const {
  if (count > 0) cmsDoTransform(Transform, inks, bgr, static_cast<cmsUInt32Number>(count));
}

ProfileConversion ConversionToSrgb(const std::vector<uint8_t>& profile, PictureColours colours) {
  if (profile.empty()) return ProfileConversion{};
  std::lock_guard<std::mutex> lock(CacheMutex);
  for (auto i = Cache.begin(); i != Cache.end(); ++i) {
    if (i->Colours == colours && i->Bytes == profile) {
      Cache.splice(Cache.begin(), Cache, i);
      return Cache.front().Conversion;
    }
  }
  Cache.push_front(CachedConversion{profile, colours, MakeConversion(profile, colours)});
  CacheBytes += profile.size();
  const ProfileConversion made = Cache.front().Conversion;
  while (!Cache.empty() && (Cache.size() > CachedConversions || CacheBytes > CachedProfileBytes)) {
    CacheBytes -= Cache.back().Bytes.size();
    Cache.pop_back();
  }
  return made;
}
