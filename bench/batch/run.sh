#!/usr/bin/env bash
# Batch throughput of the real programs, in one run: three batches (BMP, JPEG, PNG) of
# COUNT photo-like pictures of 4000 x 3000 reduced to 1600 x 1200, through the Windows
# console runner under Wine, the host console runner, Pillow (one thread, LANCZOS) and
# libvips (vips resize, lanczos3). Per-file times have each program's start-up taken off
# (timed on a batch of one 8 x 8 picture); the best of RUNS runs counts. Prints the table,
# the ratios to Pillow and to vips, and the peak memory of the Windows run. Then the JPEG
# batch written as JPEG (quality 90) and as PNG by the runners and by Pillow (quality 90,
# its default PNG level), per file with the files' sizes, and the size of Pillow's PNG of
# the runners' own pixels (the resizers' pixels differ, and with them what PNG makes of
# them). Last, the JPEG batch tagged with a Display P3 profile beside the untagged one:
# what converting the colours to sRGB costs per file. And what each file beyond the first
# COUNT costs: the batches of COUNT and of COUNT + EXTRA files, (t(COUNT + EXTRA) - t(COUNT))
# / EXTRA per file, so that start-up and the pipeline's filling cancel, for both runners and
# Pillow, with the goals (on 8 cores or more: the Windows build at most 0.1 x Pillow's cost
# on each batch, the host at most 0.08 x), and each batch's peak memory in both builds.
#   bench/batch/run.sh [RUNS [COUNT [EXTRA]]]     (3, 8 and 8 by default)
# PICTRIM_BENCH_BUILD (default build/bench) and PICTRIM_BUILD_DIR (default build, for
# build/windows) choose the builds; both are made here when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
count=${2:-8}
extra=${3:-8}
made=$((count + extra))
host=${PICTRIM_BENCH_BUILD:-$root/build/bench}
windows=${PICTRIM_BUILD_DIR:-$root/build}/windows
work=${PICTRIM_BENCH_WORK:-$root/build/bench-batch}
python=/usr/bin/python3  # Debian's, with python3-pil

. "$root/bench/batch/builds.sh"
make_builds write_colour_fixtures ""

if [ ! -f "$work/batches/.made-$made" ]; then
  rm -rf "$work/batches"
  "$python" "$root/bench/batch/MakeBatches.py" "$work/batches" "$made"
  touch "$work/batches/.made-$made"
fi
# The first N pictures of a batch (photo0 to photoN-1), one a line.
first() { local i; for ((i = 0; i < $2; i++)); do printf '%s\n' "$work/batches/$1/photo$i".*; done; }
# The JPEG batch again, each file with a Display P3 profile after its start of image.
rm -rf "$work/colour" && mkdir -p "$work/colour" "$work/batches/p3"
"$host/tests/colour/write_colour_fixtures" "$work/colour"
"$python" - "$work/colour/profiles/display-p3.icc" "$work/batches/jpeg" "$work/batches/p3" <<'PY'
import sys, os, struct
profile = open(sys.argv[1], 'rb').read()
segment = b'\xff\xe2' + struct.pack('>H', 2 + 12 + 2 + len(profile)) + b'ICC_PROFILE\0\x01\x01' + profile
for name in sorted(os.listdir(sys.argv[2])):
    data = open(os.path.join(sys.argv[2], name), 'rb').read()
    open(os.path.join(sys.argv[3], name), 'wb').write(data[:2] + segment + data[2:])
PY

. "$root/bench/batch/session.sh"

out=$work/out
rm -rf "$out"
mkdir -p "$out"
# The Windows runner is given Windows paths: names relative to the batches' folder, with
# backslashes.
out_windows=$(winepath -w "$out")
format=bmp
# The runners' commands start with $measure: nothing, or /usr/bin/time for the peak memory.
measure=()
windows_batch() {
  local names=()
  for f in "$@"; do names+=("$(basename "$(dirname "$f")")\\$(basename "$f")"); done
  (cd "$work/batches" && "${measure[@]}" wine "$windows/cli/pictrim-batch.exe" --size 1600x1200 \
    --dest "$out_windows" --silence --format $format "${names[@]}")
}
host_batch() {
  "${measure[@]}" "$host/cli/pictrim-batch" --size 1600x1200 --dest "$out" --silence --format $format "$@"
}
vips_each() { for f in "$@"; do vips resize "$f" "$out/vips.bmp" 0.4 --kernel lanczos3; done; }

windows_batch "$work/batches/tiny/tiny.bmp" >/dev/null 2>&1 || true  # Wine's first start
declare -A ms beyond
for program in windows host vips; do
  run=${program}_batch
  [ $program = vips ] && run=vips_each
  start_up=$(best $run "$work/batches/tiny/tiny.bmp")
  for kind in bmp jpeg png; do
    mapfile -t files < <(first $kind "$count")
    total=$(best $run "${files[@]}")
    if [ $program = vips ]; then
      ms[$program,$kind]=$(echo "($total - $count * $start_up) * 1000 / $count" | bc -l)
    else
      ms[$program,$kind]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
      mapfile -t files < <(first $kind "$made")
      beyond[$program,$kind]=$(echo "($(best $run "${files[@]}") - $total) * 1000 / $extra" | bc -l)
    fi
  done
done
# Pillow times itself around load, resize and save, one file at a time, in one thread: the
# first COUNT files of each batch (ms per file), and all of them (what each beyond costs).
read -r 'ms[pillow,bmp]' 'beyond[pillow,bmp]' 'ms[pillow,jpeg]' 'beyond[pillow,jpeg]' 'ms[pillow,png]' \
  'beyond[pillow,png]' < <("$python" - "$work/batches" "$out" "$runs" "$count" "$made" <<'PY'
import sys, time, glob, os
from PIL import Image
folder, out, runs, count, made = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])


def best_seconds(files):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        for f in files:
            Image.open(f).convert('RGB').resize((1600, 1200), Image.LANCZOS).save(os.path.join(out, 'pillow.bmp'))
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


result = []
for kind in ('bmp', 'jpeg', 'png'):
    files = [glob.glob(os.path.join(folder, kind, 'photo%d.*' % i))[0] for i in range(made)]
    batch = best_seconds(files[:count])
    result += ['%.1f' % (batch * 1000 / count), '%.1f' % ((best_seconds(files) - batch) * 1000 / (made - count))]
print(' '.join(result))
PY
)

# Peak memory of one Windows run over the largest batch (BMP).
bmps=()
while read -r f; do bmps+=("bmp\\$(basename "$f")"); done < <(first bmp "$count")
(cd "$work/batches" && /usr/bin/time -v -o "$work/time.txt" wine "$windows/cli/pictrim-batch.exe" \
   --size 1600x1200 --dest "$out_windows" --silence "${bmps[@]}" >/dev/null 2>&1)
peak=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")

printf '\nper file, ms (%d x 4000x3000 -> 1600x1200, start-up taken off, best of %d)\n' "$count" "$runs"
printf '%-6s %9s %9s %9s %9s %12s %12s %12s\n' batch windows host pillow vips "win/pillow" "win/vips" "host/pillow"
for kind in bmp jpeg png; do
  w=${ms[windows,$kind]} h=${ms[host,$kind]} p=${ms[pillow,$kind]} v=${ms[vips,$kind]}
  printf '%-6s %9.1f %9.1f %9.1f %9.1f %12.2f %12.2f %12.2f\n' "$kind" "$w" "$h" "$p" "$v" \
    "$(echo "$w / $p" | bc -l)" "$(echo "$w / $v" | bc -l)" "$(echo "$h / $p" | bc -l)"
done
printf 'peak memory of the Windows run over the BMP batch: %s KB\n' "$peak"

# Each file beyond the first COUNT, and each batch's peak memory in both builds.
declare -A peak_mb
for kind in bmp jpeg png; do
  for program in windows host; do
    for n in "$count" "$made"; do
      mapfile -t files < <(first $kind "$n")
      measure=(/usr/bin/time -v -o "$work/time.txt")
      ${program}_batch "${files[@]}" >/dev/null 2>&1 || true
      measure=()
      peak_mb[$program,$kind,$n]=$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2 / 1024}' "$work/time.txt")
    done
  done
done
printf '\neach file beyond the first %d: ms per file, (t(%d) - t(%d)) / %d, best of %d; peak memory, MB\n' \
  "$count" "$made" "$count" "$extra" "$runs"
printf '%-6s %9s %9s %9s %12s %12s %9s %9s %9s %9s\n' batch windows host pillow "win/pillow" "host/pillow" \
  "win $count" "win $made" "host $count" "host $made"
for kind in bmp jpeg png; do
  w=${beyond[windows,$kind]} h=${beyond[host,$kind]} p=${beyond[pillow,$kind]}
  printf '%-6s %9.1f %9.1f %9.1f %12.3f %12.3f %9.0f %9.0f %9.0f %9.0f\n' "$kind" "$w" "$h" "$p" \
    "$(echo "$w / $p" | bc -l)" "$(echo "$h / $p" | bc -l)" "${peak_mb[windows,$kind,$count]}" \
    "${peak_mb[windows,$kind,$made]}" "${peak_mb[host,$kind,$count]}" "${peak_mb[host,$kind,$made]}"
done
printf 'goals, each file beyond the first %d against Pillow'"'"'s (on 8 cores or more; this machine has %d,\n' \
  "$count" "$(nproc)"
printf 'load %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for kind in bmp jpeg png; do
  for program in windows host; do
    most=0.1
    [ $program = host ] && most=0.08
    r=$(echo "${beyond[$program,$kind]} / ${beyond[pillow,$kind]}" | bc -l)
    verdict=missed
    [ "$(echo "$r <= $most" | bc -l)" = 1 ] && verdict=met
    printf '  %-7s %-4s at most %.2f x Pillow: %.3f, %s\n' "$program" "$kind" "$most" "$r" "$verdict"
  done
done

# The JPEG batch written as JPEG and as PNG.
declare -A kb
mapfile -t jpegs < <(first jpeg "$count")
for format in jpeg png; do
  for program in windows host; do
    rm -rf "$out" && mkdir -p "$out"
    start_up=$(best ${program}_batch "$work/batches/tiny/tiny.bmp")
    rm -rf "$out" && mkdir -p "$out"
    total=$(best ${program}_batch "${jpegs[@]}")
    ms[$program,to-$format]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
    kb[$program,$format]=$(du -k --apparent-size -c "$out"/photo*.* | tail -1 | awk -v n="$count" '{print $1 / n}')
  done
  [ $format = png ] && ours_png=("$out"/photo*.png)
done
read -r 'ms[pillow,to-jpeg]' 'kb[pillow,jpeg]' 'ms[pillow,to-png]' 'kb[pillow,png]' 'kb[pillow,ours]' < <(
  "$python" - "$work/batches/jpeg" "$work" "$runs" "${ours_png[@]}" <<'PY'
import sys, time, glob, os, io
from PIL import Image
folder, work, runs, ours = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
files = sorted(glob.glob(os.path.join(folder, '*')))
result = []
for form, options in (('JPEG', {'quality': 90}), ('PNG', {})):
    best, size = None, 0
    for _ in range(runs):
        size = 0
        start = time.perf_counter()
        for f in files:
            picture = Image.open(f).convert('RGB').resize((1600, 1200), Image.LANCZOS)
            path = os.path.join(work, 'pillow-output')
            picture.save(path, form, **options)
            size += os.path.getsize(path)
        took = (time.perf_counter() - start) * 1000 / len(files)
        best = took if best is None else min(best, took)
    result += ['%.1f' % best, '%.1f' % (size / len(files) / 1024)]
# Pillow's PNG of the pictures the runner made.
size = 0
for f in ours:
    data = io.BytesIO()
    Image.open(f).convert('RGB').save(data, 'PNG')
    size += len(data.getvalue())
result.append('%.1f' % (size / len(ours) / 1024))
print(' '.join(result))
PY
)
printf '\nthe JPEG batch written as JPEG (quality 90) and PNG: ms per file, KB per file\n'
printf '%-6s %9s %9s %9s %12s %12s %9s %9s %9s %14s\n' output windows host pillow "win/pillow" "host/pillow" \
  "KB ours" "KB pil" "ours/pil" "KB pil of ours"
for format in jpeg png; do
  w=${ms[windows,to-$format]} h=${ms[host,to-$format]} p=${ms[pillow,to-$format]}
  k=${kb[windows,$format]} kp=${kb[pillow,$format]}
  same=-; [ $format = png ] && same=${kb[pillow,ours]}
  printf '%-6s %9.1f %9.1f %9.1f %12.2f %12.2f %9.1f %9.1f %9.2f %14s\n' "$format" "$w" "$h" "$p" \
    "$(echo "$w / $p" | bc -l)" "$(echo "$h / $p" | bc -l)" "$k" "$kp" "$(echo "$k / $kp" | bc -l)" "$same"
done

# The tagged batch beside the untagged one, as BMP.
format=bmp
for program in windows host; do
  rm -rf "$out" && mkdir -p "$out"
  start_up=$(best ${program}_batch "$work/batches/tiny/tiny.bmp")
  for kind in jpeg p3; do
    mapfile -t files < <(first $kind "$count")
    total=$(best ${program}_batch "${files[@]}")
    ms[$program,colour-$kind]=$(echo "($total - $start_up) * 1000 / $count" | bc -l)
  done
done
printf '\nthe JPEG batch untagged and tagged Display P3 (converted to sRGB), as BMP: ms per file\n'
printf '%-8s %9s %9s %14s\n' program untagged tagged "tagged/untagged"
for program in windows host; do
  u=${ms[$program,colour-jpeg]} t=${ms[$program,colour-p3]}
  printf '%-8s %9.1f %9.1f %14.3f\n' "$program" "$u" "$t" "$(echo "$t / $u" | bc -l)"
done
