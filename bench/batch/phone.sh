#!/usr/bin/env bash
# Today's pictures, in one run: batches of COUNT photo-like 4032 x 3024 pictures, as a phone
# takes them, as JPEG (the reference), HEIC (a phone's grid of 512 x 512 tiles), AVIF, lossy
# WebP and a scanner's LZW TIFF (MakePhoneBatches.py, with Debian's encoders), each fitted
# into 1600 x 1200 and written as JPEG (quality 90, 4:2:0) by the Windows console runner
# under Wine, the host console runner, Pillow (one process, one thread, LANCZOS; it reads
# JPEG, WebP and TIFF) and libvips (vips resize, lanczos3, all cores). Per file with each
# program's start-up taken off (timed on an 8 x 8 picture of the same format), best of RUNS.
# Prints the table with the ratios of both builds to Pillow and to vips, the goals met or
# missed, each batch's peak memory in both builds beside the read-ahead's budget, and one
# file of each batch step by step (pictrim_file_steps: where the time goes).
#   bench/batch/phone.sh [RUNS [COUNT]]
# PICTRIM_BUILD_DIR (default build) holds the builds: host (or PICTRIM_BENCH_BUILD) and
# windows; both are made here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
count=${2:-8}
build=${PICTRIM_BUILD_DIR:-$root/build}
host=${PICTRIM_BENCH_BUILD:-$build/host}
windows=$build/windows
work=${PICTRIM_BENCH_WORK:-$build/bench-phone}
python=/usr/bin/python3  # Debian's, with python3-pil
kinds=(jpeg heic avif webp tiff)
declare -A extension=([jpeg]=jpg [heic]=heic [avif]=avif [webp]=webp [tiff]=tif)
scale=$(echo "1600 / 4032" | bc -l)  # vips resize takes a factor; 3024 gives 1200 with it too

. "$root/bench/batch/builds.sh"
make_builds pictrim_file_steps pictrim_file_steps -DPICTRIM_HOST_BUILD="$host"

if [ ! -f "$work/batches/.made-$count" ]; then
  rm -rf "$work/batches"
  "$python" "$root/bench/batch/MakePhoneBatches.py" "$work/batches" "$count"
  touch "$work/batches/.made-$count"
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

. "$root/bench/batch/session.sh"

out=$work/out
rm -rf "$out"
mkdir -p "$out"
# The Windows programs are given Windows paths: names relative to the batches' folder,
# with backslashes.
out_windows=$(winepath -w "$out")
windows_names() { for f in "$@"; do printf '%s\\%s\n' "$(basename "$(dirname "$f")")" "$(basename "$f")"; done; }
# The runners' commands start with $measure: nothing, or /usr/bin/time for the peak memory.
measure=()
windows_batch() {
  local names
  mapfile -t names < <(windows_names "$@")
  (cd "$work/batches" && "${measure[@]}" wine "$windows/cli/pictrim-batch.exe" --size 1600x1200 --fit \
    --dest "$out_windows" --silence --format jpeg "${names[@]}")
}
host_batch() {
  "${measure[@]}" "$host/cli/pictrim-batch" --size 1600x1200 --fit --dest "$out" --silence --format jpeg "$@"
}
vips_each() {
  for f in "$@"; do
    local name
    name=$(basename "$f")
    vips resize "$f" "$out/${name%.*}.jpg[Q=90,subsample-mode=on]" "$scale" --kernel lanczos3
  done
}
# The outputs in the folder: every one 1600 x 1200, and as many as the batch's files.
all_written() {
  local written=0 f
  for f in "$out"/*.jpg; do
    [ -f "$f" ] || continue
    [ "$(vipsheader -f width "$f")x$(vipsheader -f height "$f")" = 1600x1200 ] || return 1
    written=$((written + 1))
  done
  [ "$written" -eq "$count" ]
}

windows_batch "$work/batches/tiny/tiny.jpg" >/dev/null 2>&1 || true  # Wine's first start
declare -A ms
for program in windows host vips; do
  run=${program}_batch
  [ $program = vips ] && run=vips_each
  for kind in "${kinds[@]}"; do
    rm -rf "$out" && mkdir -p "$out"
    start_up=$(best $run "$work/batches/tiny/tiny.${extension[$kind]}")
    rm -rf "$out" && mkdir -p "$out"
    files=("$work/batches/$kind"/*)
    total=$(best $run "${files[@]}")
    all_written || continue  # not read: no time
    if [ $program = vips ]; then
      ms[$program,$kind]=$(echo "($total - $count * $start_up) * 1000 / $count" | bc -l)
    else
      ms[$program,$kind]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
    fi
  done
done
# Pillow times itself around load, resize and save, one file at a time, in one thread.
while read -r kind took; do ms[pillow,$kind]=$took; done < <("$python" - "$work/batches" "$out" "$runs" <<'PY'
import sys, time, glob, os
from PIL import Image
folder, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
for kind in ('jpeg', 'webp', 'tiff'):
    files = sorted(glob.glob(os.path.join(folder, kind, '*')))
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        for f in files:
            picture = Image.open(f).convert('RGB').resize((1600, 1200), Image.LANCZOS)
            picture.save(os.path.join(out, 'pillow.jpg'), 'JPEG', quality=90)
        took = (time.perf_counter() - start) * 1000 / len(files)
        best = took if best is None else min(best, took)
    print(kind, '%.1f' % best)
PY
)

# Peak memory of one run over each batch, and of one over its 8 x 8 picture.
declare -A peak
peak_kb() {
  rm -f "$work/time.txt"
  measure=(/usr/bin/time -v -o "$work/time.txt")
  "$@" >/dev/null 2>&1 || true
  measure=()
  awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt"
}
for kind in "${kinds[@]}"; do
  files=("$work/batches/$kind"/*)
  tiny=$work/batches/tiny/tiny.${extension[$kind]}
  for program in windows host; do
    rm -rf "$out" && mkdir -p "$out"
    peak[$program,tiny-$kind]=$(peak_kb ${program}_batch "$tiny")
    rm -rf "$out" && mkdir -p "$out"
    peak[$program,$kind]=$(peak_kb ${program}_batch "${files[@]}")
    all_written || peak[$program,$kind]=
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

number() { if [ -n "$1" ]; then printf "%${2:-9}.1f" "$1"; else printf "%${2:-9}s" -; fi; }
ratio() { if [ -n "$1" ] && [ -n "$2" ]; then printf '%11.2f' "$(echo "$1 / $2" | bc -l)"; else printf '%11s' -; fi; }
printf '\nper file, ms (%d x 4032x3024 -> 1600x1200 JPEG q90, start-up taken off, best of %d;\n' "$count" "$runs"
printf '%d cores, load %s before the timed runs, %s after)\n' "$(nproc)" "$load_before" "$load_after"
printf '%-6s %9s %9s %9s %9s %11s %11s %11s %11s\n' batch windows host pillow vips \
  "win/pillow" "win/vips" "host/pillow" "host/vips"
for kind in "${kinds[@]}"; do
  w=${ms[windows,$kind]:-} h=${ms[host,$kind]:-} p=${ms[pillow,$kind]:-} v=${ms[vips,$kind]:-}
  printf '%-6s %s %s %s %s %s %s %s %s\n' "$kind" "$(number "$w")" "$(number "$h")" "$(number "$p")" \
    "$(number "$v")" "$(ratio "$w" "$p")" "$(ratio "$w" "$v")" "$(ratio "$h" "$p")" "$(ratio "$h" "$v")"
done
printf '\ngoals (on 8 cores or more)\n'
goal() {  # build, peer, batch, most
  local ours=${ms[$1,$3]:-} theirs=${ms[$2,$3]:-} verdict
  if [ -z "$ours" ] || [ -z "$theirs" ]; then
    verdict="not measured"
  else
    local r
    r=$(echo "$ours / $theirs" | bc -l)
    verdict=$(printf '%.2f, ' "$r")
    if [ "$(echo "$r <= $4" | bc -l)" = 1 ]; then verdict+=met; else verdict+=missed; fi
  fi
  printf '  %-7s / %-6s %-4s at most %.2f: %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
goal windows pillow webp 0.3; goal windows pillow tiff 0.3
goal windows vips heic 0.5; goal windows vips avif 0.7
for kind in webp tiff; do goal host pillow $kind 0.2; done
for kind in heic avif webp tiff; do goal host vips $kind 0.35; done

# The read-ahead's budget counts the loads in flight and the pictures that wait; the
# worker holds one picture's 24-bit rows and the output's besides.
worker_mb=$(echo "(4032 * 3 * 3024 + 1600 * 3 * 1200) / 1048576" | bc -l)
limit_mb=$(echo "256 + $worker_mb" | bc -l)
mb() { if [ -n "$1" ]; then printf '%9.0f' "$(echo "$1 / 1024" | bc -l)"; else printf '%9s' -; fi; }
printf '\npeak memory, MB (one run over each batch; "over": less the run over its 8 x 8 picture;\n'
printf 'within: over at most the budget of 256 MB and the worker'"'"'s picture and output, %.0f MB)\n' "$limit_mb"
printf '%-6s %9s %9s %9s %9s %9s\n' batch windows over host over within
for kind in "${kinds[@]}"; do
  line=$(printf '%-6s' "$kind") within=yes
  for program in windows host; do
    p=${peak[$program,$kind]:-}
    over=
    [ -n "$p" ] && over=$((p - ${peak[$program,tiny-$kind]}))
    line+=" $(mb "$p") $(mb "$over")"
    if [ -z "$over" ]; then within=-
    elif [ "$within" = yes ] && [ "$(echo "$over / 1024 > $limit_mb" | bc -l)" = 1 ]; then within=no; fi
  done
  printf '%s %9s\n' "$line" "$within"
done

# Where one file's time goes, in both builds.
printf '\none file of each batch step by step, ms (pictrim_file_steps: one file at a time, best of 3)\n'
printf '%-8s %-40s %8s %8s %8s %8s %8s %8s\n' build file decode rows resample colours write jpeg
for kind in "${kinds[@]}"; do
  first=("$work/batches/$kind"/*)
  name=$kind/$(basename "${first[0]}")
  (cd "$work/batches" && "$host/bench/batch/pictrim_file_steps" 1600 1200 "$name" 2>/dev/null | tail -n +2 |
    sed 's/^/host     /') || printf 'host     %s: not read\n' "$name"
  (cd "$work/batches" && wine "$windows/bench/batch/pictrim_file_steps.exe" 1600 1200 "${name/\//\\}" \
    2>/dev/null | tail -n +2 | tr -d '\r' | sed 's/^/windows  /') || printf 'windows  %s: not read\n' "$name"
done
