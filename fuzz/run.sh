#!/usr/bin/env bash
# Builds a libFuzzer target with clang (ASan + UBSan) and runs it on a working corpus
# seeded from the shared test pictures. Findings land in fuzz/crashers/.
#   fuzz/run.sh [png|loader] [SECONDS] [more libFuzzer options]
#     png     the PNG decoder (seeds: PngSuite)
#     loader  the picture loader (every decoder, chosen by the first bytes), the header
#             reader with the Exif orientation and the blocks it keeps, colour profiles
#             through lcms2 (seeds: BMP, GIF, JPEG, PNG, pictures tagged with profiles,
#             the HEIF, WebP and TIFF fixtures, the test and fuzzing pictures of the
#             libheif, libwebp and libtiff source packages)
# PICTRIM_FUZZ_BUILD chooses the build folder (default build/fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=png
case "${1:-}" in png|loader) target=$1; shift ;; esac
seconds=${1:-900}
shift || true
out=${PICTRIM_FUZZ_BUILD:-$root/build/fuzz}
shared=${PICTRIM_CORPUS:-$root/../shared/corpus}
mkdir -p "$out/corpus-$target"

common=("$root/image/Bitmap.cpp" "$root/platform/BitmapServices_host.cpp" "$root/platform/Files_host.cpp"
        "$root/platform/FileStream_host.cpp" "$root/platform/FileBytes_host.cpp" "$root/platform/ReadStream.cpp"
        "$root/platform/RowMemory.cpp")
flags=()
case $target in
  png)
    sources=("$root/fuzz/PngFuzzTarget.cpp" "$root/codecs/PngDecoder.cpp")
    libs=(-lz)
    seeds=("$shared/pngsuite")
    extra=(-max_len=65536 -dict="$root/fuzz/png.dict")
    ;;
  loader)
    sources=("$root/fuzz/LoaderFuzzTarget.cpp" "$root/codecs/PictureLoader.cpp" "$root/codecs/BitmapRowSink.cpp"
             "$root/codecs/BmpDecoder.cpp" "$root/codecs/BmpFile.cpp" "$root/codecs/GifDecoder.cpp" "$root/codecs/GifFile.cpp"
             "$root/codecs/JpegDecoder.cpp" "$root/codecs/PngDecoder.cpp" "$root/codecs/Rgb24Raster.cpp"
             "$root/codecs/PictureHeader.cpp" "$root/codecs/ExifOrientation.cpp"
             "$root/codecs/PictureMetadata.cpp" "$root/codecs/ExifBlock.cpp" "$root/codecs/WrittenMetadata.cpp"
             "$root/codecs/XmpPacket.cpp" "$root/colour/SrgbConversion.cpp"
             "$root/codecs/HeifDecoder.cpp" "$root/codecs/HeifFile.cpp" "$root/colour/CodePointProfile.cpp"
             "$root/codecs/WebpDecoder.cpp" "$root/codecs/WebpFile.cpp"
             "$root/codecs/TiffDecoder.cpp" "$root/codecs/TiffFile.cpp" "$root/codecs/BitmapRowSink.cpp"
             "$root/image/ParallelUnits.cpp" "$root/platform/Threads.cpp" "$root/platform/Threads_host.cpp")
    # libheif (with libde265 and dav1d), libwebp and libtiff as clang built them with the
    # sanitizers (tools/build-libraries' fuzz variant); libjpeg-turbo and lcms2 from the host.
    mapfile -t folders < <("$root/tools/build-libraries" --variant fuzz de265 dav1d heif webp tiff)
    [ ${#folders[@]} -eq 5 ] || { echo "fuzz/run.sh: tools/build-libraries failed" >&2; exit 1; }
    de265=${folders[0]} dav1d=${folders[1]} heif=${folders[2]} webp=${folders[3]} tiff=${folders[4]}
    flags=(-DLIBHEIF_STATIC_BUILD -DLIBDE265_STATIC_BUILD)
    for folder in "${folders[@]}"; do flags+=(-isystem "$folder/include"); done
    libs=("$heif/lib/libheif.a" "$de265/lib/libde265.a" "$dav1d/lib/libdav1d.a"
          "$webp/lib/libwebpdemux.a" "$webp/lib/libwebpmux.a" "$webp/lib/libwebp.a" "$webp/lib/libsharpyuv.a"
          "$tiff/lib/libtiff.a" -ljpeg -llcms2 -lz -lpthread -ldl -lm)
    seeds=("$shared/bmpsuite/g" "$shared/bmpsuite/q" "$shared/bmpsuite/b" "$shared/gif/pillow"
           "$shared/gif/image-gif/samples" "$shared/jpeg/pillow" "$shared/jpeg/libjpeg-turbo"
           "$shared/pngsuite" "$root/tests/orientation/fixtures" "$out/colour-seeds" "$out/heif-seeds"
           "$out/webp-seeds" "$out/tiff-seeds")
    # The test and fuzzing pictures of the libraries' source packages, when they can be had.
    mapfile -t corpora < <("$root/tools/build-libraries" --corpus heif webp tiff)
    if [ ${#corpora[@]} -eq 3 ]; then
      for folder in "${corpora[@]}"; do seeds+=("$folder/files"); done
    else
      echo "fuzz/run.sh: the libraries' test pictures could not be had: seeding without them" >&2
    fi
    extra=(-max_len=262144 -rss_limit_mb=4096)
    ;;
esac

# The tagged pictures and the WebP and TIFF forms (but the large ones) come from the host
# build's fixture writers.
if [ $target = loader ]; then
  host=${PICTRIM_FUZZ_HOST_BUILD:-$root/build/host}
  cmake -S "$root" -B "$host" >/dev/null &&
    cmake --build "$host" --target write_colour_fixtures heif_fixtures webp_fixtures tiff_fixtures -j"$(nproc)" >/dev/null
  rm -rf "$out/colour-seeds" && mkdir -p "$out/colour-seeds"
  "$host/tests/colour/write_colour_fixtures" "$out/colour-seeds"
  rm -rf "$out/colour-seeds/profiles"
  # The large pictures of the memory tests only slow the fuzzer down.
  rm -rf "$out/heif-seeds" && mkdir -p "$out/heif-seeds"
  find "$host/fixtures/heif" \( -name '*.heic' -o -name '*.avif' -o -name '*.hif' \) ! -name 'large-*' \
    -exec cp {} "$out/heif-seeds/" \;
  rm -rf "$out/webp-seeds" && mkdir -p "$out/webp-seeds"
  find "$host/fixtures/webp" -name '*.webp' ! -name 'large-*' -exec cp {} "$out/webp-seeds/" \;
  rm -rf "$out/tiff-seeds" && mkdir -p "$out/tiff-seeds"
  find "$host/fixtures/tiff" -name '*.tif' ! -name 'large-*' -exec cp {} "$out/tiff-seeds/" \;
fi

clang++ -std=c++17 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "${flags[@]}" "${sources[@]}" "${common[@]}" "${libs[@]}" -o "$out/${target}_fuzzer"

cd "$out"
exec "./${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${extra[@]}" \
  -artifact_prefix="$root/fuzz/crashers/$target/" "$@" "corpus-$target" "${seeds[@]}"
