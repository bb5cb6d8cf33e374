/*
 * Builds ICC profiles in memory through lcms2, breaks or pads copies of them, and wraps them as
 * JPEG segments or a PNG chunk for small generated pictures. The profile builders end in Saved,
 * which turns an lcms2 handle into bytes and closes it; from there on the work is on plain byte
 * vectors. A tagged file comes from nesting calls: a profile, the form its container wants, then
 * the splice into the picture. Nothing is kept between calls, and a profile that cannot be made or
 * saved ends in an exception.
 */
#include "tests/colour/ColourFixtures.h"

#include <algorithm>
#include <stdexcept>

#include <lcms2.h>

#include "tests/loader/PictureFixtures.h"
#include "tests/png/PngTestSupport.h"

namespace fixtures {

using pngtest::EncodePng;
using pngtest::PngFile;
using pngtest::SampleImage;
using pngtest::Zlib;

namespace {

// Saves and closes the profile.
Bytes Saved(cmsHPROFILE profile) {
  if (!profile) throw std::runtime_error("lcms2 made no profile");
  cmsUInt32Number size = 0;
  Bytes bytes;
  // Saving to a null buffer only reports the size needed; the second call fills the buffer. If
  // that fails, the bytes are emptied rather than thrown on at once, so the profile is still
  // closed first.
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  if (bytes.empty()) throw std::runtime_error("lcms2 saved no profile");
  return bytes;
}

void Describe(cmsHPROFILE profile, const char* text) {
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", text);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
}

// Takes over the curve: the profile holds its own copy, so the one curve, shared by the three
// channels, is freed once here. A null profile skips the description and makes Saved throw.
Bytes RgbProfile(const char* name, cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (profile) Describe(profile, name);
  return Saved(profile);
}

cmsToneCurve* SrgbCurve() {
  // Type 4 is (aX + b)^g from d upwards and cX below it, in the order g, a, b, c, d. An input of
  // 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

constexpr cmsCIExyY D65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyY D50 = {0.3457, 0.3585, 1.0};

// Inks to Lab: the light each ink leaves, as sRGB, with a black a little warm.
int SampleInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* context) {
  auto toLab = static_cast<cmsHTRANSFORM>(context);
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  // Each ink takes away one primary and black scales what is left: cyan 0.5 with black 0.5 leaves
  // red at 0.5 * 0.5 = 0.25.
  const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k * 0.97), (1 - y) * (1 - k * 0.94)};
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

uint32_t Get32(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

}  // namespace

Bytes DisplayP3Profile() {
  return RgbProfile("Display P3 (test)", D65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve());
}

Bytes AdobeRgbProfile() {
  return RgbProfile("Adobe RGB (1998) (test)", D65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                    cmsBuildGamma(nullptr, 563.0 / 256.0));
}

Bytes ProPhotoProfile() {
  return RgbProfile("ProPhoto RGB (test)", D50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                    cmsBuildGamma(nullptr, 1.8));
}

Bytes SrgbProfile() { return Saved(cmsCreate_sRGBProfile()); }

Bytes Grey22Profile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  if (profile) Describe(profile, "Grey gamma 2.2 (test)");
  return Saved(profile);
}

Bytes CmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  // The transform no longer needs the two profiles, but the grid sampling below needs the
  // transform, so that one is deleted only at the end.
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  if (!toLab) throw std::runtime_error("lcms2 made no transform to Lab");
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  // Version 4's table from inks: curves (here none), the grid, curves.
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
  // Nine points for each of four inks are 9^4 = 6561 nodes of three Lab values; SampleInks is
  // called once a node.
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(grid, SampleInks, toLab, 0);
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(table, cmsAT_END, grid);
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, table);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  Describe(profile, "Plain inks (test)");
  cmsPipelineFree(table);
  cmsDeleteTransform(toLab);
  return Saved(profile);
}

Bytes DeviceLinkProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves);
  cmsFreeToneCurve(curve);
  return Saved(profile);
}

// The count is the big-endian number at byte 128. For 492 bytes, 30 entries would fit; 40 are
// claimed, which need 132 + 480 = 612. The profile must have at least 132 bytes, or the
// subtraction wraps.
Bytes WithTagTablePastTheEnd(Bytes profile) {
  // 132: the header and the tag count; 12 bytes a tag.
  Put32(profile, 128, uint32_t((profile.size() - 132) / 12 + 10));
  return profile;
}

Bytes WithZeroSize(Bytes profile) {
  Put32(profile, 0, 0);
  return profile;
}

// Never shortens, and rewrites the header's size to match, so the length is the one thing unusual
// about the result.
Bytes PaddedTo(Bytes profile, size_t bytes) {
  profile.resize(std::max(profile.size(), bytes), 0);
  Put32(profile, 0, uint32_t(profile.size()));
  return profile;
}

Bytes IccSegments(const Bytes& profile, int chunks, const std::vector<int>& order) {
  static const char Name[] = "ICC_PROFILE";
  // Rounded up so that the parts cover the profile: 1000 bytes in 3 chunks start at 0, 334 and
  // 668, the last holding 332. A number past the count starts at the end and gives an empty chunk.
  const size_t part = (profile.size() + chunks - 1) / chunks;
  Bytes segments;
  for (int number : order) {
    const size_t begin = std::min(profile.size(), part * size_t(number - 1));
    const size_t end = std::min(profile.size(), begin + part);
    // The length counts its own two bytes, the name with its closing zero, the two numbering bytes
    // and the data, but not the marker: at most 65535 - 16 = 65519 bytes of profile.
    const size_t length = 2 + sizeof Name + 2 + (end - begin);
    if (length > 0xFFFF) throw std::runtime_error("an ICC chunk larger than a segment");
    segments.insert(segments.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
    segments.insert(segments.end(), Name, Name + sizeof Name);
    segments.push_back(uint8_t(number));
    segments.push_back(uint8_t(chunks));
    segments.insert(segments.end(), profile.begin() + long(begin), profile.begin() + long(end));
  }
  return segments;
}

Bytes WithSegments(const Bytes& jpeg, const Bytes& segments) {
  Bytes file(jpeg.begin(), jpeg.begin() + 2);
  file.insert(file.end(), segments.begin(), segments.end());
  file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
  return file;
}

Bytes IccpChunk(const Bytes& profile, bool damageCrc) {
  static const char Name[] = "ICC profile";
  Bytes data(Name, Name + sizeof Name);
  data.push_back(0);  // deflate
  const Bytes zipped = Zlib(profile);
  data.insert(data.end(), zipped.begin(), zipped.end());
  return PngFile().Chunk("iCCP", data, damageCrc).Build();
}

Bytes WithChunkAfterHeader(const Bytes& png, const Bytes& chunk) {
  // The signature is 8 bytes, and a chunk adds 12 for length, type and CRC; with IHDR's 13 bytes
  // of data the splice is at 33.
  const size_t afterHeader = 8 + 12 + Get32(png, 8);
  Bytes file(png.begin(), png.begin() + long(afterHeader));
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.insert(file.end(), png.begin() + long(afterHeader), png.end());
  return file;
}

Bytes ColourJpeg(int components) {
  JpegForm form;
  form.Name = "colour-" + std::to_string(components);
  form.Width = 96;
  form.Height = 64;
  form.Components = components;
  form.LumaAcross = form.LumaDown = 1;
  form.Quality = 95;
  return EncodeJpeg(form);
}

Bytes ColourPng(bool grey) {
  SampleImage image;
  image.Width = 96;
  image.Height = 64;
  image.ColourType = grey ? 0 : 2;
  const int channels = grey ? 1 : 3;
  for (uint32_t y = 0; y < image.Height; ++y) {
    for (uint32_t x = 0; x < image.Width; ++x) {
      // Saturated hues along x, from dark to light down y; a grey ramp in the last rows.
      const bool ramp = y >= image.Height - 8;
      const uint32_t hue = x * 6 * 255 / image.Width, light = y * 255 / (image.Height - 1);
      uint32_t rgb[3];
      for (int k = 0; k < 3; ++k) {
        // The hue circle has 1530 steps, and the channels are a third of it apart. At x = 0 the
        // phases are 0, 510 and 1020, giving levels 0, 255 and 0: pure green, then scaled by the
        // row's light.
        const uint32_t phase = (hue + 510 * uint32_t(k)) % 1530;
        const uint32_t level = phase < 255 ? phase : phase < 765 ? 255 : phase < 1020 ? 1020 - phase : 0;
        rgb[k] = ramp ? x * 255 / (image.Width - 1) : level * light / 255;
      }
      if (grey)
        image.Samples.push_back(uint16_t(ramp ? rgb[0] : (x * 255 / (image.Width - 1) + light) / 2));
      else
        for (int k = 0; k < channels; ++k) image.Samples.push_back(uint16_t(rgb[k]));
    }
  }
  return EncodePng(image, false, {0, 1, 2, 3, 4});
}

}  // namespace fixtures
