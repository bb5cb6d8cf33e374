#!/usr/bin/env bash
# The file size limit: COUNT photo-like pictures of 4000 x 3000 (MakeLimitBatch.py: sharp
# texture, so that at 1600 x 1200 they make 380 to 500 KB as JPEG and 280 to 380 KB as WebP
# at quality 90) fitted into 1600 x 1200 and written as JPEG and as WebP, with --max-size
# 250K and without, by the Windows console runner under Wine and the host console runner;
# beside Pillow (one thread, LANCZOS) making the same files with the same search: quality
# 90, and where that is over the limit the bisection over [40, 90], each candidate an
# Image.save into memory (JPEG with optimised Huffman tables and 4:2:0 as ours, WebP at
# method 4), then smaller sizes at 40. Per-file times have the runners' start-up taken off
# (timed on a batch of one 8 x 8 picture); the best of RUNS runs counts. Prints the times,
# each limit's time over the time without it against the goals (under Wine at most 2.5 x
# for JPEG and 3 x for WebP), the qualities found by both, and checks that every output is
# within the limit and that both builds wrote the same bytes.
#   bench/batch/limit.sh [RUNS [COUNT]]     (3 and 16 by default)
# PICTRIM_BENCH_BUILD (default build/bench) and PICTRIM_BUILD_DIR (default build, for
# build/windows) choose the builds; both are made here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
count=${2:-16}
host=${PICTRIM_BENCH_BUILD:-$root/build/bench}
windows=${PICTRIM_BUILD_DIR:-$root/build}/windows
work=${PICTRIM_BENCH_WORK:-$root/build/bench-batch}
python=/usr/bin/python3  # Debian's, with python3-pil
limit=250000

. "$root/bench/batch/builds.sh"
make_builds "" ""

batch=$work/limit-batch
if [ ! -f "$batch/.made-$count" ]; then
  rm -rf "$batch"
  (cd "$root/bench/batch" && "$python" MakeLimitBatch.py "$batch" "$count")
  touch "$batch/.made-$count"
fi

. "$root/bench/batch/session.sh"

out=$work/limit-out
options=()
windows_batch() {
  local names=()
  for f in "$@"; do names+=("$(basename "$(dirname "$f")")\\$(basename "$f")"); done
  (cd "$batch" && wine "$windows/cli/pictrim-batch.exe" --size 1600x1200 --fit --dest "$(winepath -w "$out")" \
    --silence "${options[@]}" "${names[@]}")
}
host_batch() { "$host/cli/pictrim-batch" --size 1600x1200 --fit --dest "$out" --silence "${options[@]}" "$@"; }

photos=("$batch/detailed"/*.jpg)
windows_batch "$batch/tiny/tiny.jpg" >/dev/null 2>&1 || true  # Wine's first start
declare -A ms
status=0
for format in jpeg webp; do
  for limited in no yes; do
    options=(--format "$format")
    [ $limited = yes ] && options+=(--max-size "$limit")
    for program in windows host; do
      rm -rf "$out" && mkdir -p "$out"
      start_up=$(best ${program}_batch "$batch/tiny/tiny.jpg")
      rm -rf "$out" && mkdir -p "$out"
      total=$(best ${program}_batch "${photos[@]}")
      ms[$program,$format,$limited]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
      kept=$work/limit-$program-$format-$limited
      rm -rf "$kept" && mkdir -p "$kept"
      cp "$out"/photo* "$kept/"
      # The lines with the qualities, from a run of its own (best keeps no output).
      [ $limited = yes ] && ${program}_batch "${photos[@]}" 2>&1 | tr -d '\r' | sed -n 's/^.*\(photo[0-9]*\)\.jpg: quality /\1 /p' \
        >"$kept.qualities"
      if [ $limited = yes ]; then
        for f in "$kept"/*; do
          [ "$(stat -c %s "$f")" -le $limit ] || { echo "limit: $f is over $limit bytes" >&2; status=1; }
        done
      fi
    done
    for f in "$work/limit-windows-$format-$limited"/*; do
      cmp -s "$f" "$work/limit-host-$format-$limited/$(basename "$f")" ||
        { echo "limit: the builds wrote $(basename "$f") differently ($format, limit: $limited)" >&2; status=1; }
    done
  done
done

# Pillow times itself around load, resize and save (and the search), one file at a time,
# in one thread, and prints its qualities.
pillow=$("$python" - "$batch/detailed" "$runs" "$limit" <<'PY'
import io, sys, time, glob
from PIL import Image
folder, runs, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
files = sorted(glob.glob(folder + '/*.jpg'))
options = {'JPEG': {'optimize': True, 'subsampling': '4:2:0'}, 'WEBP': {'method': 4}}

def picture(path, size):
    return Image.open(path).convert('RGB').resize(size, Image.LANCZOS)

def encoded(image, kind, quality):
    data = io.BytesIO()
    image.save(data, kind, quality=quality, **options[kind])
    return data.getvalue()

def search(path, kind, top=90, floor=40):
    image = picture(path, (1600, 1200))
    data = encoded(image, kind, top)
    if len(data) <= limit:
        return top, data
    low, high, found = floor, top, None
    while high - low > 1:
        middle = low + (high - low) // 2
        data = encoded(image, kind, middle)
        if len(data) <= limit:
            low, found = middle, data
        else:
            high = middle
    if found:
        return low, found
    data = encoded(image, kind, low)
    width, height = image.size
    for _ in range(40):
        if len(data) <= limit:
            return low, data
        width, height = max(1, int(width * 0.9)), max(1, int(height * 0.9))
        data = encoded(picture(path, (width, height)), kind, floor)
    return None, data

for kind in ('JPEG', 'WEBP'):
    for limited in (False, True):
        best, qualities = None, []
        for _ in range(runs):
            start = time.perf_counter()
            qualities = [search(f, kind)[0] if limited else len(encoded(picture(f, (1600, 1200)), kind, 90)) for f in files]
            took = (time.perf_counter() - start) * 1000 / len(files)
            best = took if best is None else min(best, took)
        print('%s %s %.1f %s' % (kind.lower(), 'yes' if limited else 'no', best, ' '.join(map(str, qualities)) if limited else '-'))
PY
)
declare -A pillow_quality
while read -r format limited took qualities; do
  ms[pillow,$format,$limited]=$took
  [ "$limited" = yes ] && pillow_quality[$format]=$qualities
done <<<"$pillow"

printf '\nA size limit of %d bytes: %d x 4000x3000 JPEG -> 1600x1200; ms per file, start-up taken off, best of %d\n' \
  "$limit" "$count" "$runs"
printf '%-8s %-8s %10s %10s %8s %8s\n' output program "no limit" "250 KB" ratio goal
for format in jpeg webp; do
  goal=2.5; [ $format = webp ] && goal=3
  for program in windows host pillow; do
    none=${ms[$program,$format,no]} fitted=${ms[$program,$format,yes]}
    ratio=$(echo "$fitted / $none" | bc -l)
    verdict=-
    if [ $program = windows ]; then
      verdict="<= $goal: missed"
      [ "$(echo "$ratio <= $goal" | bc -l)" = 1 ] && verdict="<= $goal: met"
    fi
    printf '%-8s %-8s %10.1f %10.1f %8.2f %8s\n' $format $program "$none" "$fitted" "$ratio" "$verdict"
  done
  printf '%-8s %-8s %10s %10.2f\n' $format "win/pil" "" "$(echo "${ms[windows,$format,yes]} / ${ms[pillow,$format,yes]}" | bc -l)"
done

printf '\nqualities found (ours, and Pillow'"'"'s for its own pixels)\n'
for format in jpeg webp; do
  printf '%-5s ours:   %s\n' $format "$(cut -d' ' -f2 "$work/limit-windows-$format-yes.qualities" | tr -d ',' | tr '\n' ' ')"
  printf '%-5s pillow: %s\n' $format "${pillow_quality[$format]}"
done
exit $status
