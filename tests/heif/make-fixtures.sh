#!/usr/bin/env bash
# Writes the HEIF fixtures and their references into a folder:
#   make-fixtures.sh WRITER FOLDER
# WRITER is write_heif_fixtures (Debian's libheif); the references come from Debian's
# heif-convert (transforms applied), made 8-bit and, for pictures with stated colours,
# converted to sRGB through lcms2 by the writer.
set -euo pipefail
writer=$1 folder=$2
rm -rf "$folder" && mkdir -p "$folder"
"$writer" "$folder"
while read -r name width height bits colours; do
  heif-convert "$folder/$name" "$folder/$name.png" >/dev/null
  profile=()
  case $colours in
    -) ;;
    *.icc) profile=("$folder/$colours") ;;
    *) profile=("$colours") ;;
  esac
  "$writer" reference "$folder/$name.png" "$folder/$name.ppm" "${profile[@]}"
  rm -f "$folder/$name.png"
done <"$folder/list.txt"
