#!/usr/bin/env bash
# Both builds give the same answer for every picture: the same file bytes, or the same
# refusal.
#   same-bytes.sh HOST_BUILD OTHER_BUILD CORPUS
# OTHER_BUILD is the Windows build, run under Wine; or another host build (of an earlier
# commit, say), to see what a change did to every output.
# The host pictrim-batch and the Windows one under Wine convert every picture of the test
# folders (bmpsuite's g/, q/, b/ and x/, the GIF and JPEG samples, PngSuite) and the JPEG
# forms cameras and editors write (progressive, 4:4:4, 4:2:2, grey, CMYK, restart markers,
# optimised tables, arithmetic coding, 1 x 1 and odd sizes), the pictures tagged with
# colour profiles (good and broken), the HEIF, WebP and TIFF fixtures of every form and
# the transparent fixtures, at a zoom that shrinks, one that enlarges, a fitted size and a
# filled one (the box turned for pictures taller than wide),
# and written as JPEG, as PNG and as WebP (lossy and lossless: libwebp picks its SIMD code
# at run time, and its threads split the work; PNG and WebP keep the transparency), and
# flattened onto a --background colour as BMP and JPEG, and made to fit a size limit as
# JPEG and WebP (a quality found, or a smaller size, or refused where the metadata alone is
# over it). The files written, the files refused with their reason, and every output's
# bytes must be the same.
set -euo pipefail
host=$(cd "$1" && pwd) win=$(cd "$2" && pwd) corpus=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
# The other build's runner: the Windows one under Wine, or a host one.
other() {
  if [ -f "$win/cli/pictrim-batch.exe" ]; then
    "$root/tools/wine-run" "$win/wineprefix" "$win/cli/pictrim-batch.exe" "$@"
  else
    "$win/cli/pictrim-batch" "$@"
  fi
}
if [ ! -d "$corpus/pngsuite" ]; then
  echo "same bytes: skipped, the test pictures are not in $corpus"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pictrim-same-bytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
for folder in bmpsuite/g bmpsuite/q bmpsuite/b bmpsuite/x gif/pillow gif/image-gif/samples \
              gif/image-gif/edge-cases jpeg/pillow jpeg/libjpeg-turbo pngsuite; do
  mkdir -p "$work/in/$folder"
  find "$corpus/$folder" -maxdepth 1 -type f \( -iname '*.bmp' -o -iname '*.gif' -o -iname '*.jpg' \
    -o -iname '*.png' \) -exec cp {} "$work/in/$folder/" \;
done
mkdir -p "$work/in/forms" "$work/in/colour" "$work/in/webp" "$work/in/tiff"
"$host/tests/cross/write_jpeg_forms" "$work/in/forms"
"$host/tests/colour/write_colour_fixtures" "$work/in/colour"
cp "$host/fixtures/webp/"*.webp "$work/in/webp/"
cp "$host/fixtures/tiff/"*.tif "$work/in/tiff/"
mkdir -p "$work/in/heif"
cp "$host"/fixtures/heif/*.heic "$host"/fixtures/heif/*.avif "$host"/fixtures/heif/*.hif "$work/in/heif/"
"$host/tests/alpha/write_alpha_fixtures" "$work/alpha"
cp -r "$work/alpha/in" "$work/in/alpha"
chmod -R u+w "$work/in"
pictures=$(find "$work/in" -type f | wc -l)

# The files a run refused, one "name (reason)" a line, with forward slashes.
refusals() { tr -d '\r' <"$1" | sed -n 's/^pictrim-batch: not written: //p' | tr '\\' '/' | sort; }

status=0
compared=0
for size in "--zoom 0.37" "--zoom 1.7" "--size 50x70 --fit" "--zoom 0.37 --format jpeg" \
            "--size 50x70 --fit --format png" "--zoom 0.37 --format webp" "--zoom 1.7 --format webp --quality 60" \
            "--size 50x70 --fit --format webp --lossless" "--zoom 1.7 --format png" "--zoom 0.37 --background 204060" \
            "--zoom 1.7 --format jpeg --background 204060" "--size 50x70 --fill --any-orientation --format png" \
            "--zoom 0.37 --format jpeg --max-size 3K" "--zoom 1.7 --format webp --max-size 8K" \
            "--size 50x70 --fill --format jpeg --max-size 1K"; do
  rm -rf "$work/host" "$work/win"
  mkdir "$work/host" "$work/win"
  (cd "$work" && "$host/cli/pictrim-batch" $size --dest host --silence --quiet -r in >/dev/null 2>"$work/host.err") || true
  (cd "$work" && other $size --dest win --silence --quiet -r in >/dev/null 2>"$work/win.err") || true
  # A run that said nothing at all never got to convert (Wine failing to start, as it can
  # on a busy machine): shown, and tried once more. One that ran is never retried.
  if ! grep -q '^pictrim-batch: ' "$work/win.err"; then
    echo "same bytes ($size): the other build's run did not start; again. It said:" >&2
    tail -5 "$work/win.err" >&2
    rm -rf "$work/win" && mkdir "$work/win"
    (cd "$work" && other $size --dest win --silence --quiet -r in >/dev/null 2>"$work/win.err") || true
  fi
  written=$(cd "$work/host" && find . -type f | sort)
  if [ "$(echo "$written" | wc -l)" -lt $((pictures * 3 / 4)) ] ||
     [ "$written" != "$(cd "$work/win" && find . -type f | sort)" ]; then
    echo "same bytes ($size): the builds wrote different files; the last of what each said:" >&2
    tail -3 "$work/host.err" "$work/win.err" >&2
    diff <(echo "$written") <(cd "$work/win" && find . -type f | sort) >&2 || true
    status=1
    continue
  fi
  if ! diff <(refusals "$work/host.err") <(refusals "$work/win.err") >&2; then
    echo "same bytes ($size): the builds refused different files" >&2
    status=1
  fi
  while read -r f; do
    compared=$((compared + 1))
    cmp -s "$work/host/$f" "$work/win/$f" || { echo "same bytes ($size): $f differs" >&2; status=1; }
  done <<<"$written"
done
echo "same bytes: $pictures pictures, $compared outputs compared"
exit $status
