#!/usr/bin/env bash
# Makes the three 4000 x 3000 pictures (photo-like RGB, 16-bit RGBA, Adam7), times
# DecodePng against libspng and libpng on them in one run (ratios below 1 mean we are
# faster), and measures the peak memory of decoding the RGB one from its file.
#   bench/png/run.sh [RUNS]
# PICTRIM_BENCH_BUILD chooses the host build folder (default build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-9}
build=${PICTRIM_BENCH_BUILD:-$root/build/bench}
data=$build/png-bench-data

cmake -S "$root" -B "$build" -G "Unix Makefiles" >/dev/null
cmake --build "$build" -j8 --target png_bench png_peak_memory >/dev/null
/usr/bin/python3 "$root/bench/png/MakeBenchPngs.py" "$data"

echo "== decode time, median of $runs runs"
"$build/bench/png/png_bench" --runs "$runs" "$data/photo.png" "$data/rgba16.png" "$data/adam7.png"

echo "== peak memory decoding photo.png from its file"
report=$(/usr/bin/time -v "$build/bench/png/png_peak_memory" "$data/photo.png" 2>&1)
baseline=$(/usr/bin/time -v "$build/bench/png/png_peak_memory" "$data/photo.png" --no-decode 2>&1 |
  awk -F': ' '/Maximum resident/ {print $2}')
peak=$(awk -F': ' '/Maximum resident/ {print $2}' <<<"$report")
bound=$(awk '/bound_kib/ {print $2}' <<<"$report")
grep -E "raster_bytes|largest_chunk" <<<"$report"
echo "peak_rss_kib $peak (the program without decoding: $baseline)"
echo "bound_kib $bound (raster + largest chunk + 4 MiB)"
[ "$peak" -le "$bound" ] && echo "within the bound" || { echo "OVER the bound"; exit 1; }
