#!/usr/bin/python3
"""The metadata of Pictrim's JPEG, PNG and WebP outputs as exiftool and exiv2 read it.

    exiftool-check.py CORPUS WORK COMMAND...

COMMAND runs pictrim-batch (under Wine for the Windows build). Copies of the corpus's
JPEGs and PNG files written by COMMAND itself are tagged by exiftool (orientation, sizes
in IFD0, the Exif IFD and XMP, camera, date, GPS; both byte orders; XMP in element and
in attribute form) and converted to JPEG, PNG and WebP, made smaller and larger. Read by both
tools, every output must state the orientation 1 or none (Exif and XMP), every size it
states must be the written one, no thumbnail, the camera, date and GPS as the source has
them (and none of it with --strip); `exiftool -validate` must warn of nothing the source
was not warned of.
"""
import json
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

XMP_HEADER = b"http://ns.adobe.com/xap/1.0/\0"

# What exiftool (-G1, numbers as stored) and exiv2 name the sizes and the orientation.
EXIFTOOL_SIZES = {"IFD0:ImageWidth": 0, "ExifIFD:ExifImageWidth": 0, "XMP-exif:ExifImageWidth": 0,
                  "XMP-tiff:ImageWidth": 0, "IFD0:ImageHeight": 1, "ExifIFD:ExifImageHeight": 1,
                  "XMP-exif:ExifImageHeight": 1, "XMP-tiff:ImageHeight": 1}
EXIFTOOL_ORIENTATIONS = ("IFD0:Orientation", "XMP-tiff:Orientation")
EXIV2_SIZES = {"Exif.Image.ImageWidth": 0, "Exif.Photo.PixelXDimension": 0, "Xmp.exif.PixelXDimension": 0,
               "Xmp.tiff.ImageWidth": 0, "Exif.Image.ImageLength": 1, "Exif.Photo.PixelYDimension": 1,
               "Xmp.exif.PixelYDimension": 1, "Xmp.tiff.ImageLength": 1}
EXIV2_ORIENTATIONS = ("Exif.Image.Orientation", "Xmp.tiff.Orientation")
# What must come through as the source has it.
EXIFTOOL_KEPT = ("IFD0:Make", "IFD0:Model", "ExifIFD:DateTimeOriginal", "GPS:GPSLatitude", "GPS:GPSLatitudeRef",
                 "GPS:GPSLongitude", "GPS:GPSLongitudeRef", "GPS:GPSAltitude", "XMP-xmp:CreateDate",
                 "XMP-photoshop:DateCreated")
EXIV2_KEPT = ("Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal", "Exif.GPSInfo.GPSLatitude",
              "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSAltitude", "Xmp.xmp.CreateDate")
METADATA_GROUPS = ("IFD", "ExifIFD", "GPS", "InteropIFD", "MakerNotes", "XMP", "ICC", "IPTC", "Photoshop")

CAMERA = ["-Make=Canon", "-Model=Canon EOS 5D Mark IV", "-DateTimeOriginal=2021:06:07 08:09:10",
          "-GPSLatitude=48.8566", "-GPSLatitudeRef=N", "-GPSLongitude=2.3522", "-GPSLongitudeRef=E",
          "-GPSAltitude=35", "-GPSAltitudeRef=0"]


def exif_sizes(width, height, ifd0=False):
    sizes = [f"-ExifImageWidth={width}", f"-ExifImageHeight={height}"]
    return sizes + ([f"-IFD0:ImageWidth={width}", f"-IFD0:ImageHeight={height}"] if ifd0 else [])


def xmp_sizes(width, height, orientation):
    return [f"-XMP-exif:ExifImageWidth={width}", f"-XMP-exif:ExifImageHeight={height}",
            f"-XMP-tiff:ImageWidth={width}", f"-XMP-tiff:ImageHeight={height}",
            f"-XMP-tiff:Orientation#={orientation}", "-XMP-xmp:CreateDate=2021:06:07 08:09:10"]


def attribute_packet(width, height, orientation):
    """An XMP packet in the compact form: every property an attribute of the description."""
    body = (f"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            f"<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/' "
            f"xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
            f"exif:PixelXDimension='{width}' exif:PixelYDimension='{height}' tiff:ImageWidth='{width}' "
            f"tiff:ImageLength='{height}' tiff:Orientation='{orientation}' xmp:CreateDate='2021-06-07T08:09:10'/>"
            f"</rdf:RDF></x:xmpmeta>")
    padding = "\n".join([" " * 99] * 5)
    return (f"<?xpacket begin='\ufeff' id='W5M0MpCehiHzreSzNTczkc9d'?>\n{body}\n{padding}\n"
            f"<?xpacket end='w'?>").encode("utf-8")


# name, the source (a corpus file, or "png:" and a corpus JPEG that COMMAND writes as PNG
# first), exiftool's arguments, an XMP packet put in place of exiftool's.
SOURCES = [
    ("turned-6", "jpeg/pillow/hopper.jpg",
     CAMERA + ["-Orientation#=6"] + exif_sizes(128, 128) + xmp_sizes(128, 128, 6), None),
    ("intel-order-8", "jpeg/libjpeg-turbo/testorig.jpg",
     ["-ExifByteOrder=II"] + CAMERA + ["-Orientation#=8"] + exif_sizes(227, 149, ifd0=True) +
     xmp_sizes(227, 149, 8), None),
    ("nokia-thumbnail-3", "jpeg/pillow/iptc.jpg", CAMERA[3:] + ["-Orientation#=3"], None),
    ("photoshop-long-sizes", "jpeg/pillow/pil_sample_rgb.jpg", CAMERA + ["-Orientation#=5", "-XMP-tiff:Orientation#=5"],
     None),
    ("xmp-attributes-6", "jpeg/libjpeg-turbo/testimgint.jpg", CAMERA + exif_sizes(227, 149),
     attribute_packet(227, 149, 6)),
    ("png-turned-6", "png:jpeg/libjpeg-turbo/testorig.jpg",
     CAMERA + ["-Orientation#=6"] + exif_sizes(227, 149, ifd0=True), None),
    ("png-intel-order", "png:jpeg/pillow/hopper.jpg", ["-ExifByteOrder=II"] + CAMERA + exif_sizes(128, 128), None),
    ("camera-only", "jpeg/pillow/hopper.jpg", CAMERA, None),
    ("untagged", "jpeg/pillow/hopper.jpg", [], None),
]

RUNS = {"jpeg": ["--zoom", "0.5", "--format", "jpeg"], "png": ["--zoom", "0.5", "--format", "png"],
        "jpeg-larger": ["--zoom", "1.5", "--format", "jpeg"], "png-larger": ["--zoom", "1.5", "--format", "png"],
        "jpeg-strip": ["--zoom", "0.5", "--format", "jpeg", "--strip"],
        "png-strip": ["--zoom", "0.5", "--format", "png", "--strip"],
        "webp": ["--zoom", "0.5", "--format", "webp"], "webp-larger": ["--zoom", "1.5", "--format", "webp"],
        "webp-lossless": ["--zoom", "0.5", "--format", "webp", "--lossless"],
        "webp-strip": ["--zoom", "0.5", "--format", "webp", "--strip"]}
EXTENSIONS = {"jpeg": ".jpg", "png": ".png", "webp": ".webp"}
# Wider than a SHORT holds: the Exif width becomes a LONG.
WIDE = ("png-wide", ["--size", "66000x3", "--format", "png"], "turned-6")

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def run(command, cwd=None):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def exiftool(path):
    done = run(["exiftool", "-j", "-a", "-G1", "-n", "-struct", str(path)])
    return json.loads(done.stdout)[0]


def warnings(path):
    """exiftool's validation warnings, each once, without their [minor] mark."""
    done = run(["exiftool", "-validate", "-warning", "-a", "-s3", str(path)])
    lines = done.stdout.decode(errors="replace").splitlines()
    return {re.sub(r"^\[minor\] ", "", line) for line in lines[1:]} if lines else set()


def exiv2(path):
    """exiv2's keys and plain values, its size of the picture, and what it says on stderr."""
    done = run(["exiv2", "-PEXkv", str(path)])
    values = {}
    for line in done.stdout.decode(errors="replace").splitlines():
        parts = line.split(None, 1)
        if parts:
            values.setdefault(parts[0], parts[1] if len(parts) > 1 else "")
    size = re.search(rb"Image size\s*:\s*(\d+) x (\d+)", run(["exiv2", "-ps", str(path)]).stdout)
    said = {line for line in done.stderr.decode(errors="replace").splitlines() if "No Exif data" not in line
            and "No XMP" not in line}
    return values, (int(size.group(1)), int(size.group(2))) if size else None, said


def jpeg_segments(data):
    found, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        found.append((marker, data[at:at + 2 + length]))
        if marker == 0xDA:
            break
        at += 2 + length
    return found, at


def with_packet(data, packet):
    """The JPEG with `packet` as its only XMP segment, after the others before the frame."""
    segments, at = jpeg_segments(data)
    kept = [s for m, s in segments if m != 0xDA and not (m == 0xE1 and s[4:].startswith(XMP_HEADER))]
    xmp = b"\xff\xe1" + struct.pack(">H", len(XMP_HEADER) + len(packet) + 2) + XMP_HEADER + packet
    first = next(i for i, s in enumerate(kept) if s[1] not in range(0xE0, 0xF0))
    return data[:2] + b"".join(kept[:first]) + xmp + b"".join(kept[first:]) + data[at:]


def make_sources(corpus, work, command):
    inputs = work / "in"
    inputs.mkdir(parents=True)
    made = work / "made"
    made.mkdir()
    for name, source, arguments, packet in SOURCES:
        target = inputs / (name + (".png" if source.startswith("png:") else ".jpg"))
        if source.startswith("png:"):
            picture = Path(source[4:])
            shutil.copyfile(corpus / picture, made / (name + picture.suffix))
            done = run(command + ["--zoom", "1.0", "--format", "png", "--strip", "--dest", "made", "--silence",
                                  "--quiet", "made/" + name + picture.suffix], cwd=work)
            if done.returncode != 0 or not (made / (name + ".png")).exists():
                fail(f"{name}: the PNG fixture was not written: {done.stdout.decode(errors='replace')}")
                continue
            shutil.copyfile(made / (name + ".png"), target)
        else:
            shutil.copyfile(corpus / source, target)
        target.chmod(0o644)
        if arguments:
            done = run(["exiftool", "-q", "-overwrite_original"] + arguments + [str(target)])
            if done.returncode != 0:
                fail(f"{name}: exiftool could not tag it: {done.stderr.decode(errors='replace')}")
        if packet:
            target.write_bytes(with_packet(target.read_bytes(), packet))


def metadata_keys(tags):
    return sorted(k for k in tags if k.split(":")[0].startswith(METADATA_GROUPS))


def check(source, path, stripped):
    name = f"{path.parent.name}/{path.name}"
    if not path.exists():
        fail(f"{name} was not written")
        return 0
    tags, before = exiftool(path), exiftool(source)
    group = {".png": "PNG", ".webp": "RIFF"}.get(path.suffix, "File")
    written = (tags.get(f"{group}:ImageWidth"), tags.get(f"{group}:ImageHeight"))
    values, exiv2_size, exiv2_said = exiv2(path)
    _, _, exiv2_said_before = exiv2(source)
    if exiv2_size != written:
        fail(f"{name}: exiftool reads a picture of {written}, exiv2 {exiv2_size}")
    if stripped:
        left = metadata_keys(tags) + [k for k in values if k.startswith(("Exif.", "Xmp.", "Iptc."))]
        if left:
            fail(f"{name}: --strip left {left[:8]}")
        return 1
    for key, side in EXIFTOOL_SIZES.items():
        if key in tags and tags[key] != written[side]:
            fail(f"{name}: exiftool's {key} is {tags[key]}, the picture {written[side]}")
    for key, side in EXIV2_SIZES.items():
        if key in values and values[key] != str(written[side]):
            fail(f"{name}: exiv2's {key} is {values[key]}, the picture {written[side]}")
    for key in EXIFTOOL_ORIENTATIONS:
        if tags.get(key, 1) != 1:
            fail(f"{name}: exiftool's {key} is {tags[key]}")
    for key in EXIV2_ORIENTATIONS:
        if values.get(key, "1") != "1":
            fail(f"{name}: exiv2's {key} is {values[key]}")
    thumbnail = [k for k in tags if k.startswith("IFD1:") or "Thumbnail" in k or "Preview" in k]
    thumbnail += [k for k in values if k.startswith(("Exif.Thumbnail.", "Exif.Image2."))]
    if thumbnail:
        fail(f"{name}: a thumbnail is left: {thumbnail}")
    # PNG outputs carry no XMP, and PNG sources give none (exiftool writes theirs as text).
    xmp_carried = path.suffix in (".jpg", ".webp") and source.suffix == ".jpg"
    for key in EXIFTOOL_KEPT:
        if key.startswith("XMP") and not xmp_carried:
            continue
        if tags.get(key) != before.get(key):
            fail(f"{name}: exiftool's {key} is {tags.get(key)!r}, the source's {before.get(key)!r}")
    source_values, _, _ = exiv2(source)
    for key in EXIV2_KEPT:
        if key.startswith("Xmp") and not xmp_carried:
            continue
        if values.get(key) != source_values.get(key):
            fail(f"{name}: exiv2's {key} is {values.get(key)!r}, the source's {source_values.get(key)!r}")
    new = warnings(path) - warnings(source)
    if new:
        fail(f"{name}: exiftool -validate warns of what the source did not have: {sorted(new)}")
    if exiv2_said - exiv2_said_before:
        fail(f"{name}: exiv2 says {sorted(exiv2_said - exiv2_said_before)}")
    return 1


def main():
    corpus, work, command = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3:]
    if not (corpus / "jpeg").is_dir():
        print(f"SKIPPED: the test pictures are not in {corpus}")
        return 0
    for tool in ("exiftool", "exiv2"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (tools/deps installs it)")
            return 1
    shutil.rmtree(work, ignore_errors=True)
    make_sources(corpus, work, command)
    inputs = work / "in"
    runs = [(folder, options, "in") for folder, options in RUNS.items()]
    wide_folder, wide_options, wide_source = WIDE
    runs.append((wide_folder, wide_options, "in/" + wide_source + ".jpg"))
    for folder, options, what in runs:
        (work / folder).mkdir()
        done = run(command + options + ["--dest", folder, "--silence", "--quiet", what], cwd=work)
        if done.returncode != 0:
            fail(f"the {folder} run ended with {done.returncode}:\n{done.stdout.decode(errors='replace')}")

    checked = 0
    for source in sorted(inputs.iterdir()):
        for folder in RUNS:
            extension = EXTENSIONS[folder.split("-")[0]]
            checked += check(source, work / folder / (source.stem + extension), folder.endswith("strip"))
    checked += check(inputs / (wide_source + ".jpg"), work / wide_folder / (wide_source + ".png"), False)
    wide = exiftool(work / wide_folder / (wide_source + ".png"))
    if wide.get("ExifIFD:ExifImageWidth") != 66000:
        fail(f"{wide_folder}: the Exif width is {wide.get('ExifIFD:ExifImageWidth')}, not 66000")
    print(f"metadata check: {checked} outputs of {len(list(inputs.iterdir()))} tagged pictures, "
          f"{len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
