#include "colour/CodePointProfile.h"

#include <algorithm>

#include <lcms2.h>

namespace {

struct Primaries {
  int Code;
  double Red[2], Green[2], Blue[2], White[2];
};

constexpr double D65[2] = {0.3127, 0.3290};

// H.273's table of colour primaries (x, y), those other than sRGB's.
const Primaries KnownPrimaries[] = {
    {4, {0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, {0.310, 0.316}},             // BT.470 System M
    {5, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, {D65[0], D65[1]}},           // BT.601 625 lines
    {6, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {D65[0], D65[1]}},     // BT.601 525 lines
    {7, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {D65[0], D65[1]}},     // SMPTE 240M
    {8, {0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}, {0.310, 0.316}},       // generic film
    {9, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {D65[0], D65[1]}},     // BT.2020, BT.2100
    {10, {1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}, {1.0 / 3, 1.0 / 3}},              // SMPTE ST 428 (XYZ)
    {11, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}},      // DCI P3
    {12, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {D65[0], D65[1]}},    // Display P3
    {22, {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, {D65[0], D65[1]}},    // EBU Tech. 3213
};

// lcms2's parametric curve type 4, Y = (aX + b)^g above d and cX below.
struct Curve {
  cmsInt32Number Type;
  cmsFloat64Number Parameters[5];
};
constexpr Curve SrgbCurve = {4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};
constexpr Curve Bt709Curve = {4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};

// The curve of a transfer that is not sRGB's, into `curve`; false for sRGB's.
bool CurveOf(int transfer, Curve& curve) {
  switch (transfer) {
    case 4: curve = {1, {2.2}}; return true;    // gamma 2.2
    case 5: curve = {1, {2.8}}; return true;    // gamma 2.8
    case 8: curve = {1, {1.0}}; return true;    // linear
    case 14:                                    // BT.2020 10 and 12 bits: BT.709's curve
    case 15: curve = Bt709Curve; return true;
    default: curve = SrgbCurve; return false;
  }
}

}  // namespace

std::vector<uint8_t> ProfileOfCodePoints(int primaries, int transfer) {
  const Primaries* known = nullptr;
  for (const Primaries& p : KnownPrimaries)
    if (p.Code == primaries) known = &p;
  Curve curve;
  const bool ownCurve = CurveOf(transfer, curve);
  if (!known && !ownCurve) return {};
  static const Primaries Srgb = {1, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {D65[0], D65[1]}};
  const Primaries& p = known ? *known : Srgb;
  const cmsCIExyY white = {p.White[0], p.White[1], 1.0};
  const cmsCIExyYTRIPLE colorants = {{p.Red[0], p.Red[1], 1.0}, {p.Green[0], p.Green[1], 1.0}, {p.Blue[0], p.Blue[1], 1.0}};
  cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, curve.Type, curve.Parameters);
  if (!tone) return {};
  cmsToneCurve* curves[3] = {tone, tone, tone};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &colorants, curves);
  cmsFreeToneCurve(tone);
  if (!profile) return {};
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  // Without the moment it was made, the same colours give the same bytes, and so one
  // conversion for a batch.
  if (bytes.size() >= 36) std::fill(bytes.begin() + 24, bytes.begin() + 36, uint8_t(0));
  cmsCloseProfile(profile);
  return bytes;
}
