#!/usr/bin/env bash
# Writes the HEIF fixtures and their references into a folder:
#   make-fixtures.sh WRITER FOLDER
# WRITER is write_heif_fixtures (Debian's libheif); the references come from Debian's
# heif-convert (transforms applied, colours as stored), made 8-bit by the writer.
set -euo pipefail
writer=$1 folder=$2
rm -rf "$folder" && mkdir -p "$folder"
"$writer" "$folder"
while read -r name _; do
  heif-convert "$folder/$name" "$folder/$name.png" >/dev/null
  "$writer" reference "$folder/$name.png" "$folder/$name.ppm"
  rm -f "$folder/$name.png"
done <"$folder/list.txt"
