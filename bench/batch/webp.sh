#!/usr/bin/env bash
# WebP output: the JPEG batch of bench/batch/run.sh (COUNT photo-like pictures of 4000 x
# 3000) reduced to 1600 x 1200 and written as WebP, lossy at quality 90 and lossless, by
# the Windows console runner under Wine, the host console runner and Pillow (one thread,
# LANCZOS, then its WebP save at the same quality and method 4). Per-file times have the
# runners' start-up taken off (timed on a batch of one 8 x 8 picture); the best of RUNS
# runs counts. Prints the times with their ratios to Pillow, then each file's size beside
# Pillow's, and beside the size of Pillow's lossless WebP of the runners' own pixels (the
# resizers' pixels differ, and with them what lossless coding makes of them).
#   bench/batch/webp.sh [RUNS [COUNT]]
# PICTRIM_BENCH_BUILD (default build/bench) and PICTRIM_BUILD_DIR (default build, for
# build/windows) choose the builds; both are made here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
count=${2:-8}
host=${PICTRIM_BENCH_BUILD:-$root/build/bench}
windows=${PICTRIM_BUILD_DIR:-$root/build}/windows
work=${PICTRIM_BENCH_WORK:-$root/build/bench-batch}
python=/usr/bin/python3  # Debian's, with python3-pil

. "$root/bench/batch/builds.sh"
make_builds "" ""

if [ ! -f "$work/batches/.made-$count" ]; then
  rm -rf "$work/batches"
  "$python" "$root/bench/batch/MakeBatches.py" "$work/batches" "$count"
  touch "$work/batches/.made-$count"
fi

. "$root/bench/batch/session.sh"

out=$work/webp-out
options=()
windows_batch() {
  local names=()
  for f in "$@"; do names+=("$(basename "$(dirname "$f")")\\$(basename "$f")"); done
  (cd "$work/batches" && wine "$windows/cli/pictrim-batch.exe" --size 1600x1200 --dest "$(winepath -w "$out")" \
    --silence --format webp "${options[@]}" "${names[@]}")
}
host_batch() { "$host/cli/pictrim-batch" --size 1600x1200 --dest "$out" --silence --format webp "${options[@]}" "$@"; }

jpegs=("$work/batches/jpeg"/*)
windows_batch "$work/batches/tiny/tiny.bmp" >/dev/null 2>&1 || true  # Wine's first start
declare -A ms
for form in lossy lossless; do
  options=()
  [ $form = lossless ] && options=(--lossless)
  for program in windows host; do
    rm -rf "$out" && mkdir -p "$out"
    start_up=$(best ${program}_batch "$work/batches/tiny/tiny.bmp")
    rm -rf "$out" && mkdir -p "$out"
    total=$(best ${program}_batch "${jpegs[@]}")
    ms[$program,$form]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
    mkdir -p "$work/webp-$program-$form"
    cp "$out"/photo*.webp "$work/webp-$program-$form/"
  done
done

# Pillow times itself around load, resize and save, one file at a time, in one thread,
# and keeps its files for the sizes.
read -r ms[pillow,lossy] ms[pillow,lossless] < <("$python" - "$work/batches/jpeg" "$work" "$runs" <<'PY'
import sys, time, glob, os
from PIL import Image
folder, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Pillow's lossless WebP of the pixels of the runners' lossless files.
ours = os.path.join(work, 'webp-pillow-of-ours')
os.makedirs(ours, exist_ok=True)
for f in sorted(glob.glob(os.path.join(work, 'webp-windows-lossless', '*.webp'))):
    Image.open(f).convert('RGB').save(os.path.join(ours, os.path.basename(f)), 'WEBP', lossless=True, method=4)
files = sorted(glob.glob(os.path.join(folder, '*')))
result = []
for form, options in (('lossy', {'quality': 90, 'method': 4}), ('lossless', {'lossless': True, 'method': 4})):
    kept = os.path.join(work, 'webp-pillow-' + form)
    os.makedirs(kept, exist_ok=True)
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        for f in files:
            picture = Image.open(f).convert('RGB').resize((1600, 1200), Image.LANCZOS)
            picture.save(os.path.join(kept, os.path.splitext(os.path.basename(f))[0] + '.webp'), 'WEBP', **options)
        took = (time.perf_counter() - start) * 1000 / len(files)
        best = took if best is None else min(best, took)
    result.append('%.1f' % best)
print(' '.join(result))
PY
)

printf '\nWebP output: %d x 4000x3000 JPEG -> 1600x1200 WebP, method 4; ms per file, start-up taken off, best of %d\n' \
  "$count" "$runs"
printf '%-16s %9s %9s %9s %12s %12s\n' output windows host pillow "win/pillow" "host/pillow"
for form in lossy lossless; do
  w=${ms[windows,$form]} h=${ms[host,$form]} p=${ms[pillow,$form]}
  label=$form; [ $form = lossy ] && label="lossy (q 90)"
  printf '%-16s %9.1f %9.1f %9.1f %12.2f %12.2f\n' "$label" "$w" "$h" "$p" "$(echo "$w / $p" | bc -l)" \
    "$(echo "$h / $p" | bc -l)"
done

printf '\nfile sizes, KB (a file the two builds did not write alike is marked "builds differ!")\n'
printf '%-12s %10s %10s %8s %13s %13s %8s %16s\n' file "lossy ours" "lossy pil" ratio "lossless ours" "lossless pil" ratio \
  "pil of our pixels"
for f in "${jpegs[@]}"; do
  name=$(basename "${f%.*}").webp
  line=$(printf '%-12s' "$name")
  for form in lossy lossless; do
    ours=$(stat -c %s "$work/webp-windows-$form/$name")
    cmp -s "$work/webp-windows-$form/$name" "$work/webp-host-$form/$name" || line+=" (builds differ!)"
    peer=$(stat -c %s "$work/webp-pillow-$form/$name")
    width=10; [ $form = lossless ] && width=13
    line+=$(printf " %${width}.1f %${width}.1f %8.3f" "$(echo "$ours / 1024" | bc -l)" "$(echo "$peer / 1024" | bc -l)" \
      "$(echo "$ours / $peer" | bc -l)")
  done
  line+=$(printf " %16.1f" "$(echo "$(stat -c %s "$work/webp-pillow-of-ours/$name") / 1024" | bc -l)")
  echo "$line"
done
