#!/usr/bin/env bash
# Builds the PNG decoder's libFuzzer target with clang (ASan + UBSan) and runs it on
# a working corpus seeded from PngSuite. Findings land in fuzz/crashers/.
#   fuzz/run.sh [SECONDS] [more libFuzzer options]
# PICTRIM_FUZZ_BUILD chooses the build folder (default build/fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-900}
shift || true
out=${PICTRIM_FUZZ_BUILD:-$root/build/fuzz}
corpus=${PICTRIM_CORPUS:-$root/../shared/corpus}/pngsuite
mkdir -p "$out/corpus"

clang++ -std=c++17 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" \
  "$root/fuzz/PngFuzzTarget.cpp" "$root/codecs/PngDecoder.cpp" "$root/codecs/ReadStream.cpp" \
  "$root/image/Bitmap.cpp" "$root/platform/BitmapServices_host.cpp" "$root/platform/Files_host.cpp" \
  -lz -o "$out/png_fuzzer"

cd "$out"
exec ./png_fuzzer -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 \
  -dict="$root/fuzz/png.dict" -artifact_prefix="$root/fuzz/crashers/" "$@" corpus "$corpus"
