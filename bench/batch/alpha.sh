#!/usr/bin/env bash
# Transparent batch against the opaque one and against Pillow, in one run: COUNT photo-like
# pictures of 4000 x 3000 with soft-edged transparency (8-bit RGBA PNG) reduced to
# 1600 x 1200 PNG (RGBA kept), and the same pictures without their alpha (RGB PNG) through
# the same conversion, by the Windows console runner under Wine, the host console runner
# and Pillow (one thread: Image.resize of the RGBA picture with LANCZOS, which
# premultiplies, then PNG at its default level). Per-file times have each program's
# start-up taken off (timed on one 8 x 8 picture); the best of RUNS runs counts. Prints
# the table, the ratios to Pillow and the transparent batch's time per pixel over the
# opaque batch's (the pictures are the same size).
#   bench/batch/alpha.sh [RUNS [COUNT]]
# PICTRIM_BENCH_BUILD (default build/bench) and PICTRIM_BUILD_DIR (default build, for
# build/windows) choose the builds; both are made here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
count=${2:-4}
host=${PICTRIM_BENCH_BUILD:-$root/build/bench}
windows=${PICTRIM_BUILD_DIR:-$root/build}/windows
work=${PICTRIM_BENCH_WORK:-$root/build/bench-alpha}
python=/usr/bin/python3  # Debian's, with python3-pil

. "$root/bench/batch/builds.sh"
make_builds "" ""

if [ ! -f "$work/batches/.made-$count" ]; then
  rm -rf "$work/batches"
  mkdir -p "$work/batches/rgba" "$work/batches/rgb" "$work/batches/tiny"
  "$python" - "$work/batches" "$count" "$root/bench/batch" <<'PY'
import os, random, sys
from PIL import Image, ImageDraw, ImageFilter
folder, count = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import MakeBatches
width, height = 4000, 3000
def photo(seed):
    return MakeBatches.photo(seed, width, height)
def mask(seed):
    """Shapes with soft edges on a transparent field, as cut-out pictures and logos have."""
    rng = random.Random(seed + 1000)
    m = Image.new('L', (width // 4, height // 4), 0)
    draw = ImageDraw.Draw(m)
    for _ in range(12):
        x, y, r = rng.randrange(m.width), rng.randrange(m.height), rng.randrange(40, 250)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=rng.choice((255, 255, 160)))
    return m.resize((width, height), Image.BICUBIC).filter(ImageFilter.GaussianBlur(6))
for i in range(count):
    picture = photo(i)
    picture.save(os.path.join(folder, 'rgb', 'photo%d.png' % i), compress_level=6)
    picture.putalpha(mask(i))
    picture.save(os.path.join(folder, 'rgba', 'photo%d.png' % i), compress_level=6)
tiny = photo(99).resize((8, 8))
tiny.putalpha(128)
tiny.save(os.path.join(folder, 'tiny', 'tiny.png'))
PY
  touch "$work/batches/.made-$count"
fi

. "$root/bench/batch/session.sh"

out=$work/out
rm -rf "$out" && mkdir -p "$out"
out_windows=$(winepath -w "$out")
windows_batch() {
  local names=()
  for f in "$@"; do names+=("$(basename "$(dirname "$f")")\\$(basename "$f")"); done
  (cd "$work/batches" && wine "$windows/cli/pictrim-batch.exe" --size 1600x1200 --dest "$out_windows" --silence \
    --format png "${names[@]}")
}
host_batch() { "$host/cli/pictrim-batch" --size 1600x1200 --dest "$out" --silence --format png "$@"; }

windows_batch "$work/batches/tiny/tiny.png" >/dev/null 2>&1 || true  # Wine's first start
declare -A ms
for program in windows host; do
  start_up=$(best ${program}_batch "$work/batches/tiny/tiny.png")
  for kind in rgba rgb; do
    files=("$work/batches/$kind"/*.png)
    total=$(best ${program}_batch "${files[@]}")
    ms[$program,$kind]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
  done
done
read -r ms[pillow,rgba] ms[pillow,rgb] < <("$python" - "$work/batches" "$out" "$runs" <<'PY'
import sys, time, glob, os
from PIL import Image
folder, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
result = []
for kind, mode in (('rgba', 'RGBA'), ('rgb', 'RGB')):
    files = sorted(glob.glob(os.path.join(folder, kind, '*.png')))
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        for f in files:
            Image.open(f).convert(mode).resize((1600, 1200), Image.LANCZOS).save(os.path.join(out, 'pillow.png'))
        took = (time.perf_counter() - start) * 1000 / len(files)
        best = took if best is None else min(best, took)
    result.append('%.1f' % best)
print(' '.join(result))
PY
)
printf '\nper file, ms (%d x 4000x3000 PNG -> 1600x1200 PNG, start-up taken off, best of %d)\n' "$count" "$runs"
printf '%-12s %9s %9s %9s %12s %12s\n' batch windows host pillow "win/pillow" "host/pillow"
for kind in rgba rgb; do
  w=${ms[windows,$kind]} h=${ms[host,$kind]} p=${ms[pillow,$kind]}
  printf '%-12s %9.1f %9.1f %9.1f %12.2f %12.2f\n' "$kind" "$w" "$h" "$p" "$(echo "$w / $p" | bc -l)" \
    "$(echo "$h / $p" | bc -l)"
done
printf 'transparent over opaque, time per pixel: windows %.2f, host %.2f, pillow %.2f\n' \
  "$(echo "${ms[windows,rgba]} / ${ms[windows,rgb]}" | bc -l)" "$(echo "${ms[host,rgba]} / ${ms[host,rgb]}" | bc -l)" \
  "$(echo "${ms[pillow,rgba]} / ${ms[pillow,rgb]}" | bc -l)"
