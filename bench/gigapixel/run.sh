#!/usr/bin/env bash
# Pictures far beyond what a conversion can hold whole: a stitched panorama's photo-like
# 40000 x 25000 picture as baseline JPEG, PNG, TIFF in strips and TIFF in tiles (and, for
# figures only, as progressive JPEG and interlaced PNG), and a 102-megapixel camera photo
# (12000 x 8500 JPEG), each fitted into 1600 x 1200 and written as JPEG (quality 90), one
# process a file: the Windows console runner under Wine, the host console runner, libvips'
# thumbnailer (vipsthumbnail, which shrinks a JPEG while it decodes it) and Pillow (its
# pixel limit off, the whole picture decoded and resized with LANCZOS, one thread). Each
# run's wall time (start-up included) and peak memory (/usr/bin/time -v); the decode alone
# in both builds (pictrim_file_steps --decode) and in Pillow, timed inside the process.
# The best time and the highest peak of RUNS runs count. Prints the files' sizes, the
# tables with the ratios to Pillow and vips, and the goals met or missed; a program that
# refuses a file is shown as refusing it, with its reason, not with a time.
#   bench/gigapixel/run.sh [RUNS]
# The pictures (bench/gigapixel/MakePictures.py) are made once into PICTRIM_BENCH_WORK
# (default build/bench-gigapixel) and kept: 3.5 GB, and 3 GB more while they are made, which
# takes about 9 minutes.
# PICTRIM_BUILD_DIR (default build) holds the builds: host (or PICTRIM_BENCH_BUILD) and
# windows; both are made here when missing (bench/batch/builds.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-1}
build=${PICTRIM_BUILD_DIR:-$root/build}
host=${PICTRIM_BENCH_BUILD:-$build/host}
windows=$build/windows
work=${PICTRIM_BENCH_WORK:-$build/bench-gigapixel}
python=/usr/bin/python3  # Debian's, with python3-pil
# The files, their labels (* a figure only), their megapixels where not 1000, and those the goals
# are on.
files=(gigapixel.jpg gigapixel.png gigapixel-strips.tif gigapixel-tiles.tif
  gigapixel-progressive.jpg gigapixel-interlaced.png photo-102mp.jpg)
declare -A label=([gigapixel.jpg]="jpeg" [gigapixel.png]="png" [gigapixel-strips.tif]="tiff strips"
  [gigapixel-tiles.tif]="tiff tiles" [gigapixel-progressive.jpg]="jpeg progr.*"
  [gigapixel-interlaced.png]="png interl.*" [photo-102mp.jpg]="102 MP jpeg" [tiny.jpg]="start-up 8x8")
declare -A megapixels=([photo-102mp.jpg]=102 [tiny.jpg]=0)
gigapixel_goals=(gigapixel.jpg gigapixel.png gigapixel-strips.tif gigapixel-tiles.tif)

. "$root/bench/batch/builds.sh"
make_builds pictrim_file_steps pictrim_file_steps -DPICTRIM_HOST_BUILD="$host"

mkdir -p "$work"
missing=0
for f in "${files[@]}" tiny.jpg; do [ -f "$work/$f" ] || missing=1; done
if [ $missing = 1 ]; then
  free_gb=$(df -P -BG "$work" | awk 'NR == 2 {print $4 + 0}')
  echo "making the pictures in $work: they take 3.5 GB of disk, and 3 GB more while they are made"
  echo "(the picture as PPM; $free_gb GB free), and up to about 4 GB of memory (the progressive JPEG's"
  echo "and the interlaced PNG's encoders hold the whole picture); about 9 minutes on 15 cores"
  if [ "$free_gb" -lt 8 ]; then
    echo "not enough room: at least 8 GB must be free" >&2
    exit 1
  fi
  start=$(date +%s)
  "$python" "$root/bench/gigapixel/MakePictures.py" "$work"
  echo "making the pictures took $(($(date +%s) - start)) s"
fi
printf '\nthe pictures\n'
for f in "${files[@]}"; do
  printf '  %-28s %6s  %8.1f MB\n' "$f" "$(vipsheader -f width "$work/$f")x$(vipsheader -f height "$work/$f")" \
    "$(echo "$(stat -c %s "$work/$f") / 1000000" | bc -l)"
done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

. "$root/bench/batch/session.sh"

out=$work/out
out_windows=$(winepath -w "$out")
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp  # where vips puts a picture it must hold and that is too large for memory

# The size a file is fitted to: 1600 x 1200 at most, the aspect kept.
fitted() {
  local w h
  w=$(vipsheader -f width "$1") h=$(vipsheader -f height "$1")
  "$python" -c "import sys; w, h = int(sys.argv[1]), int(sys.argv[2]); s = min(1600 / w, 1200 / h)
print(max(1, round(w * s)), max(1, round(h * s)))" "$w" "$h"
}
# Pillow, one process a file: "decode" opens and loads the whole picture and prints the
# ms it took; "fit" also resizes it with LANCZOS and writes the JPEG.
pillow_script='
import sys, time
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
mode, path, out, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
try:
    start = time.perf_counter()
    picture = Image.open(path)
    picture.load()
    if mode == "decode":
        print("%.1f" % ((time.perf_counter() - start) * 1000))
        sys.exit(0)
    if picture.mode != "RGB":
        picture = picture.convert("RGB")
    picture.resize((width, height), Image.LANCZOS).save(out, "JPEG", quality=90)
except (MemoryError, OSError, ValueError) as error:
    print("%s: %s" % (type(error).__name__, error), file=sys.stderr)
    sys.exit(1)
'
# The commands, each given the file's name (in $work) and its fitted size; each leaves its
# output, if any, in $out. They start with $measure: /usr/bin/time, for the peak memory.
# The runners write into an empty folder, so nothing is asked, and they are not silenced:
# a refusal comes with the program's own words.
measure=()
windows_fit() {
  (cd "$work" && "${measure[@]}" "$root/tools/wine-run" "$windows/wineprefix" "$windows/cli/pictrim-batch.exe" \
    --size 1600x1200 --fit --dest "$out_windows" --format jpeg --quality 90 "$1")
}
host_fit() {
  "${measure[@]}" "$host/cli/pictrim-batch" --size 1600x1200 --fit --dest "$out" --format jpeg --quality 90 \
    "$work/$1"
}
vips_fit() { "${measure[@]}" vipsthumbnail "$work/$1" --size 1600x1200 -o "$out/${1%.*}.jpg[Q=90,subsample-mode=on]"; }
pillow_fit() { "${measure[@]}" "$python" -c "$pillow_script" fit "$work/$1" "$out/${1%.*}.jpg" "$2" "$3"; }
windows_decode() {
  (cd "$work" && "${measure[@]}" "$root/tools/wine-run" "$windows/wineprefix" \
    "$windows/bench/batch/pictrim_file_steps.exe" --decode "$1")
}
host_decode() { (cd "$work" && "${measure[@]}" "$host/bench/batch/pictrim_file_steps" --decode "$1"); }
pillow_decode() { "${measure[@]}" "$python" -c "$pillow_script" decode "$work/$1" - 0 0; }

# What a run needs at most, in GB, beside what the machine has free: the whole picture at
# 4 bytes a pixel (Pillow's form), and a progressive JPEG's coefficients besides. A run that
# would not fit is not made (the machine is shared).
needs_gb() {
  local mp=${megapixels[$1]:-1000} extra=0
  case $1 in *progressive*) extra=3 ;; esac
  echo "$mp * 4 / 1000 + $extra + 1" | bc -l
}
free_gb() { awk '/MemAvailable/ {print $2 / 1048576}' /proc/meminfo; }

# One measurement: RUNS runs of a command over a file, each from an empty output folder.
# seconds[key] gets the best wall time (s), peak[key] the highest peak (KB), and for the
# decodes inside[key] the best time the process itself took (ms); a run that gives no
# output sets why[key] to the program's own words instead.
declare -A seconds peak inside why
refusals=0
measure() {  # program, kind (fit or decode), file
  local key=$1,$2,$3 command=$1_$2 size
  size=$(fitted "$work/$3")
  if [ "$(echo "$(needs_gb "$3") > $(free_gb)" | bc -l)" = 1 ]; then
    why[$key]="not run: needs up to $(printf '%.0f' "$(needs_gb "$3")") GB, $(printf '%.0f' "$(free_gb)") GB free"
    refusals=$((refusals + 1))
    return
  fi
  for _ in $(seq "$runs"); do
    rm -rf "$out" && mkdir -p "$out"
    local start end status=0 took kb
    start=$(date +%s.%N)
    measure=(/usr/bin/time -v -o "$work/time.txt")
    # shellcheck disable=SC2086  # the fitted size is two words
    $command "$3" $size </dev/null >"$work/run.log" 2>&1 || status=$?
    measure=()
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    kb=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
    if [ "$2" = fit ]; then
      [ -f "$out/${3%.*}.jpg" ] || status=1
    fi
    if [ $status != 0 ]; then
      why[$key]=$(reason "$1" "$2" "$3")
      refusals=$((refusals + 1))
      return
    fi
    if [ -z "${seconds[$key]:-}" ] || [ "$(echo "$took < ${seconds[$key]}" | bc -l)" = 1 ]; then
      seconds[$key]=$took
      [ "$2" = decode ] && inside[$key]=$(decode_ms "$1" "$3")
    fi
    if [ -z "${peak[$key]:-}" ] || [ "$kb" -gt "${peak[$key]}" ]; then peak[$key]=$kb; fi
  done
}
# A failed run's reason, from its output: the runner's last line about the file, the
# decode's line, the peer's last line.
reason() {  # program, kind, file
  local text
  case $1,$2 in
    windows,fit|host,fit)
      text=$(tr -d '\r' <"$work/run.log" | awk -v f="$3: " 'index($0, f) {line = substr($0, index($0, f) + length(f))}
        END {print line}') ;;
    windows,decode|host,decode)
      text=$(tr -d '\r' <"$work/run.log" | awk -v f="$3" '$1 == f && $2 == "-" {$1 = $2 = ""; print substr($0, 3)}') ;;
    *) text=$(tail -1 "$work/run.log") ;;
  esac
  echo "refused: ${text:-no output}"
}
# The ms a decode took by its own clock, from its output.
decode_ms() {  # program, file
  case $1 in
    pillow) tail -1 "$work/run.log" ;;
    *) tr -d '\r' <"$work/run.log" | awk -v f="$2" '$1 == f {print $2}' ;;
  esac
}

windows_fit tiny.jpg >/dev/null 2>&1 || true  # Wine's first start
started=$(date +%s)
for program in windows host vips pillow; do measure $program fit tiny.jpg; done
for f in "${files[@]}"; do
  for program in windows host vips pillow; do measure $program fit "$f"; done
  for program in windows host pillow; do measure $program decode "$f"; done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
measured=$(($(date +%s) - started))

# A cell: the number, or what stood in its way ("refused", "not run").
cell() {  # key, table (seconds or peak), width
  local width=${3:-10}
  if [ -n "${why[$1]:-}" ]; then
    printf "%${width}s" "${why[$1]%%:*}"
  elif [ "$2" = seconds ]; then
    printf "%${width}.2f" "${seconds[$1]}"
  else
    printf "%${width}.0f" "$(echo "${peak[$1]} / 1024" | bc -l)"
  fi
}
ratio() {  # key, key
  if [ -n "${seconds[$1]:-}" ] && [ -n "${seconds[$2]:-}" ] && [ -z "${why[$1]:-}" ] && [ -z "${why[$2]:-}" ]; then
    printf '%10.2f' "$(echo "${seconds[$1]} / ${seconds[$2]}" | bc -l)"
  else
    printf '%10s' -
  fi
}
printf '\nfitted into 1600 x 1200, written as JPEG quality 90: s, one process a file, start-up included\n'
printf '(best of %d; %d cores, load %s before, %s after; measured in %d s; * figures only)\n' "$runs" "$(nproc)" \
  "$load_before" "$load_after" "$measured"
printf '%-13s %10s %10s %10s %10s %10s %10s %10s %10s\n' file windows host pillow vips \
  win/pillow win/vips host/pillow host/vips
for f in "${files[@]}" tiny.jpg; do
  printf '%-13s %s %s %s %s %s %s %s %s\n' "${label[$f]}" "$(cell "windows,fit,$f" seconds)" \
    "$(cell "host,fit,$f" seconds)" "$(cell "pillow,fit,$f" seconds)" "$(cell "vips,fit,$f" seconds)" \
    "$(ratio "windows,fit,$f" "pillow,fit,$f")" "$(ratio "windows,fit,$f" "vips,fit,$f")" \
    "$(ratio "host,fit,$f" "pillow,fit,$f")" "$(ratio "host,fit,$f" "vips,fit,$f")"
done
printf '\npeak memory, MB (maximum resident set; Wine'"'"'s own start-up is in the Windows figures)\n'
printf '%-13s %10s %10s %10s %10s\n' file windows host pillow vips
for f in "${files[@]}" tiny.jpg; do
  printf '%-13s %s %s %s %s\n' "${label[$f]}" "$(cell "windows,fit,$f" peak)" "$(cell "host,fit,$f" peak)" \
    "$(cell "pillow,fit,$f" peak)" "$(cell "vips,fit,$f" peak)"
done
inside_cell() {  # key
  if [ -n "${why[$1]:-}" ]; then printf '%10s' "${why[$1]%%:*}"; else printf '%10.2f' "$(echo "${inside[$1]} / 1000" | bc -l)"; fi
}
printf '\nthe decode alone: s by the process'"'"'s own clock, and its peak memory, MB\n'
printf '%-13s %10s %10s %10s %10s %10s %10s\n' file windows MB host MB pillow MB
for f in "${files[@]}"; do
  printf '%-13s %s %s %s %s %s %s\n' "${label[$f]}" "$(inside_cell "windows,decode,$f")" \
    "$(cell "windows,decode,$f" peak)" "$(inside_cell "host,decode,$f")" "$(cell "host,decode,$f" peak)" \
    "$(inside_cell "pillow,decode,$f")" "$(cell "pillow,decode,$f" peak)"
done
printf '\nwhy a run gave no picture\n'
[ $refusals -gt 0 ] || printf '  every run gave one\n'
[ $refusals -eq 0 ] || for key in "${!why[@]}"; do
  IFS=, read -r program kind f <<<"$key"
  printf '  %-8s %-7s %-26s %s\n' "$program" "$kind" "$f" "${why[$key]}"
done | sort

printf '\ngoals (on 8 cores or more)\n'
# A goal on a build's peak memory or on its time against Pillow's; a refusal misses it.
memory_goal() {  # build, file, most MB
  local key=$1,fit,$2 verdict
  if [ -n "${why[$key]:-}" ]; then
    verdict="missed (${why[$key]})"
  else
    local mb
    mb=$(echo "${peak[$key]} / 1024" | bc -l)
    verdict=$(printf '%.0f MB, ' "$mb")
    if [ "$(echo "$mb <= $3" | bc -l)" = 1 ]; then verdict+=met; else verdict+=missed; fi
  fi
  printf '  %-7s %-12s peak at most %3d MB: %s\n' "$1" "${label[$2]}" "$3" "$verdict"
}
time_goal() {  # build, file, most times Pillow's
  local key=$1,fit,$2 theirs=pillow,fit,$2 verdict
  if [ -n "${why[$key]:-}" ]; then
    verdict="missed (${why[$key]})"
  elif [ -n "${why[$theirs]:-}" ]; then
    verdict="not measured (Pillow ${why[$theirs]})"
  else
    local r
    r=$(echo "${seconds[$key]} / ${seconds[$theirs]}" | bc -l)
    verdict=$(printf '%.2f, ' "$r")
    if [ "$(echo "$r <= $3" | bc -l)" = 1 ]; then verdict+=met; else verdict+=missed; fi
  fi
  printf '  %-7s %-12s time at most %.2f x Pillow'"'"'s: %s\n' "$1" "${label[$2]}" "$3" "$verdict"
}
for f in "${gigapixel_goals[@]}"; do memory_goal windows "$f" 160; done
for f in "${gigapixel_goals[@]}"; do memory_goal host "$f" 100; done
for f in "${gigapixel_goals[@]}"; do time_goal windows "$f" 0.7; done
for f in "${gigapixel_goals[@]}"; do time_goal host "$f" 0.5; done
memory_goal windows photo-102mp.jpg 100
memory_goal host photo-102mp.jpg 60
