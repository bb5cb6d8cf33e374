#!/usr/bin/env bash
# Both builds write the same file bytes for PNG, BMP and GIF input:
#   same-bytes.sh HOST_BUILD WINDOWS_BUILD CORPUS
# The host pictrim-batch and the Windows one under Wine convert the same pictures
# (every BMP of the suite, the GIF samples, PNGs of each colour type) at a zoom that
# shrinks, one that enlarges and a fitted size; every output must be identical.
# JPEG is left out: each build decodes it with its platform's decoder.
set -euo pipefail
host=$(cd "$1" && pwd) win=$(cd "$2" && pwd) corpus=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -d "$corpus/pngsuite" ]; then
  echo "same bytes: skipped, the test pictures are not in $corpus"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pictrim-same-bytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
cp "$corpus"/bmpsuite/g/*.bmp "$corpus"/gif/pillow/*.gif "$corpus"/gif/image-gif/samples/*.gif "$work/in/"
for f in basn0g01 basn0g16 basn2c08 basn3p04 basn4a08 basn6a16 tbbn0g04 tbrn2c08 s09n3p02 oi1n2c16 bgai4a08; do
  cp "$corpus/pngsuite/$f.png" "$work/in/"
done
chmod u+w "$work"/in/*
status=0
compared=0
for size in "--zoom 0.37" "--zoom 1.7" "--size 50x70 --fit"; do
  rm -rf "$work/host" "$work/win"
  mkdir "$work/host" "$work/win"
  # Some sample files are meant to fail (a zero-sized GIF, a bomb); both builds refuse them.
  (cd "$work" && "$host/cli/pictrim-batch" $size --dest host --silence --quiet in >/dev/null 2>&1) || true
  (cd "$work" && "$root/tools/wine-run" "$win/wineprefix" "$win/cli/pictrim-batch.exe" $size --dest win --silence \
    --quiet in >/dev/null 2>&1) || true
  written=$(ls "$work/host" | wc -l)
  if [ "$written" -lt 40 ] || [ "$(ls "$work/win" | tr '\n' ' ')" != "$(ls "$work/host" | tr '\n' ' ')" ]; then
    echo "same bytes ($size): the builds wrote different files" >&2
    status=1
    continue
  fi
  for f in "$work"/host/*.bmp; do
    compared=$((compared + 1))
    cmp -s "$f" "$work/win/$(basename "$f")" || { echo "same bytes ($size): $(basename "$f") differs" >&2; status=1; }
  done
done
echo "same bytes: $compared outputs compared"
exit $status
