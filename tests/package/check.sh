#!/usr/bin/env bash
# The release as a user gets it: check.sh ROOT WINDOWS_BUILD RELEASE_CHECK
# 1. tools/package twice, in two build folders: the zips must be the same bytes, the
#    README.txt in them names every library linked in, with its notice, and licences/
#    holds each one's licence texts.
# 2. The zip unpacked into a fresh folder, a fresh Wine prefix: pictrim-batch.exe
#    converts a JPEG to the BMP the tested build makes, and release_check looks at
#    the versions, headers and icons and opens pictrim.exe's window.
set -euo pipefail
root=$1 winbuild=$2 release_check=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/pictrim-package.XXXXXX")
prefix=$work/prefix
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

for run in a b; do
  PICTRIM_PACKAGE_BUILD=$work/build-$run "$root/tools/package" "$work/dist-$run" >/dev/null
done
zip=$(cd "$work/dist-a" && ls pictrim-*-win32.zip)
[ -f "$work/dist-b/$zip" ] || fail "the second run made no $zip"
cmp "$work/dist-a/$zip" "$work/dist-b/$zip" || fail "two runs of tools/package gave different zips"
echo "$zip: $(stat -c %s "$work/dist-a/$zip") bytes, the same in both runs"

mkdir "$work/unpacked"
python3 -m zipfile -e "$work/dist-a/$zip" "$work/unpacked"
[ "$(cd "$work/unpacked" && ls | sort | tr '\n' ' ')" = "README.txt licences pictrim-batch.exe pictrim.exe " ] ||
  fail "the zip holds $(cd "$work/unpacked" && ls | tr '\n' ' ')"

# The README names each library linked in, with its version, the notices of the IJG, of
# Little CMS, dav1d, libwebp and libtiff, and where the LGPL libraries' sources are.
readme=$(tr -d '\r' <"$work/unpacked/README.txt")
while read -r library; do
  grep -qxF "  * $library" <<<"$readme" || fail "README.txt does not name $library"
done <"$work/build-a/generated/libraries.txt"
grep -q "libjpeg-turbo [0-9]" "$work/build-a/generated/libraries.txt" || fail "libjpeg-turbo is not listed"
grep -qF "This software is based in part on the work of the Independent JPEG Group." <<<"$readme" ||
  fail "README.txt lacks the IJG notice"
grep -q "lcms2 [0-9]" "$work/build-a/generated/libraries.txt" || fail "lcms2 is not listed"
for library in libde265 dav1d libheif libwebp tiff; do
  grep -q "^$library [0-9]" "$work/build-a/generated/libraries.txt" || fail "$library is not listed"
done
grep -qF "Little CMS: Copyright (c) 1998-2022 Marti Maria Saguer" <<<"$readme" &&
  grep -qF "The above copyright notice and this permission notice shall be included in all" <<<"$readme" ||
  fail "README.txt lacks the notice of Little CMS"
for notice in "dav1d: Copyright (c) 2018-2019, VideoLAN and dav1d authors" "libwebp: Copyright (c) 2010, Google Inc." \
              "libtiff: Copyright (c) 1988-1997 Sam Leffler" "tools/build-libraries" \
              "Debian's source packages libheif 1.23.7-2~deb13u1 and" "libde265 1.1.3-0+deb13u1 (Debian 13, trixie-security)"; do
  grep -qF "$notice" <<<"$readme" || fail "README.txt lacks \"$notice\""
done
# Every library built from a source package (all but the mingw zlib) brings its licence
# texts; the LGPL ones their LGPL and GPL, dav1d its patent licence.
while read -r package version; do
  [ "$package" = zlib ] || [ -s "$work/unpacked/licences/$package.txt" ] || fail "licences/$package.txt is missing"
done <"$work/build-a/generated/libraries.txt"
[ "$(ls "$work/unpacked/licences" | wc -l)" -eq "$(grep -vc "^zlib " "$work/build-a/generated/libraries.txt")" ] ||
  fail "licences/ holds $(ls "$work/unpacked/licences" | tr '\n' ' ')"
for package in libheif libde265; do
  grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$work/unpacked/licences/$package.txt" &&
    grep -q "GNU GENERAL PUBLIC LICENSE" "$work/unpacked/licences/$package.txt" ||
    fail "licences/$package.txt lacks the LGPL or the GPL"
done
grep -q "Alliance for Open Media Patent License 1.0" "$work/unpacked/licences/dav1d.txt" ||
  fail "licences/dav1d.txt lacks the patent licence"

# A photo stored turned (Exif orientation 6), so the result also shows it upright.
cp "$root/tests/orientation/fixtures/jpeg-ii-6.jpg" "$work/photo.jpg"
mkdir "$work/out" "$work/ref"
(cd "$work" && "$root/tools/wine-run" "$prefix" unpacked/pictrim-batch.exe --zoom 0.5 --dest out photo.jpg) ||
  fail "the packaged pictrim-batch.exe failed"
(cd "$work" && "$root/tools/wine-run" "$winbuild/wineprefix" "$winbuild/cli/pictrim-batch.exe" --zoom 0.5 --dest ref \
  photo.jpg >/dev/null) || fail "the tested pictrim-batch.exe failed"
cmp "$work/out/photo.bmp" "$work/ref/photo.bmp" || fail "the packaged program wrote other bytes than the tested one"
python3 - "$work/out/photo.bmp" "$work/photo.jpg" <<'PY' || fail "the BMP is not the upright half-size picture"
import struct, sys
bmp = open(sys.argv[1], "rb").read()
width, height = struct.unpack("<ii", bmp[18:26])
bits, = struct.unpack("<H", bmp[28:30])
assert bmp[:2] == b"BM" and bits == 24, "not a 24-bit BMP"
# The fixture is stored 24 x 16 and shown 16 x 24; half of that is 8 x 12.
assert (width, height) == (8, 12), (width, height)
assert len(bmp) == 54 + (width * 3 + 3) // 4 * 4 * height
PY

(cd "$work" && "$root/tools/wine-run" "$prefix" "$release_check" unpacked)
