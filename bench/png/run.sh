#!/usr/bin/env bash
# Makes the three 4000 x 3000 pictures (photo-like RGB, 16-bit RGBA, Adam7), times
# DecodePng against libspng and libpng on them in one run, and DecodePngRows beside
# DecodePng, inflating on the calling thread and on a helper thread beside the rows
# (ratios below 1 mean we are faster), the row decode's two ways again with what it
# chooses by itself, and measures the peak memory of decoding each from its file, whole
# and row by row (an interlaced file gives no rows).
#   bench/png/run.sh [RUNS]
# PICTRIM_BENCH_BUILD chooses the host build folder (default build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-9}
build=${PICTRIM_BENCH_BUILD:-$root/build/bench}
data=$build/png-bench-data

cmake -S "$root" -B "$build" -G "Unix Makefiles" >/dev/null
cmake --build "$build" -j8 --target png_bench png_rows_bench png_peak_memory >/dev/null
/usr/bin/python3 "$root/bench/png/MakeBenchPngs.py" "$data"

echo "== decode time, median of $runs runs"
"$build/bench/png/png_bench" --runs "$runs" "$data/photo.png" "$data/rgba16.png" "$data/adam7.png"

echo "== the row decode inflating on the calling thread and beside the rows, median of $runs runs"
"$build/bench/png/png_rows_bench" --runs "$runs" "$data/photo.png" "$data/rgba16.png"

echo "== peak memory decoding from the file, KiB (over: beyond the program without decoding)"
baseline=$(/usr/bin/time -v "$build/bench/png/png_peak_memory" "$data/photo.png" --no-decode 2>&1 |
  awk -F': ' '/Maximum resident/ {print $2}')
echo "the program without decoding: $baseline"
printf "%-12s %-6s %10s %10s %10s\n" file decode peak over bound
failed=0
for name in photo rgba16 adam7; do
  for mode in whole rows; do
    [ "$name/$mode" = adam7/rows ] && continue
    report=$(/usr/bin/time -v "$build/bench/png/png_peak_memory" "$data/$name.png" $([ $mode = rows ] && echo --rows) 2>&1)
    peak=$(awk -F': ' '/Maximum resident/ {print $2}' <<<"$report")
    bound=$(awk '/bound_kib/ {print $2}' <<<"$report")
    printf "%-12s %-6s %10s %10s %10s\n" "$name.png" "$mode" "$peak" "$((peak - baseline))" "$bound"
    [ "$((peak - baseline))" -le "$bound" ] || failed=1
  done
done
echo "bound: whole, the raster + 4 MiB; rows, PngRowDecodeBytes + the file's window + 4 MiB"
[ "$failed" = 0 ] && echo "within the bounds" || { echo "OVER a bound"; exit 1; }
