#!/usr/bin/python3
"""Pictrim's colour conversion against Pillow's own (ImageCms, over the same lcms2).

    pillow-check.py WRITER WORK COMMAND...

WRITER is write_colour_fixtures, COMMAND runs pictrim-batch (under Wine for the Windows
build). Every tagged fixture is converted shrunk (zoom 0.5: the colours are converted
after the resize) and enlarged (zoom 1.5: before it); CMYK inks always as they are decoded.
Each output must be within 1 level per channel of Pillow's conversion to sRGB at the same
stage: after the resize, of Pictrim's output with the stored colours; before it, of the
source, which Pictrim then resizes with its colours kept. Untagged and sRGB-tagged files
must give the very bytes of their stored colours, broken profiles too, with a line that
says the profile was ignored.
"""
import io
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageCms

NOTE = "The colour profile cannot be used; the colours are kept as stored."
SRGB = ImageCms.createProfile("sRGB")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def run(command, work, *arguments):
    done = subprocess.run(command + list(arguments), cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL)
    output = done.stdout.decode(errors="replace").replace("\r", "").replace("\\", "/")
    if done.returncode != 0:
        fail(f"pictrim-batch {' '.join(arguments)} ended with {done.returncode}:\n{output}")
    return output


def convert(command, work, zoom, folder, destination, *options):
    (work / destination).mkdir()
    return run(command, work, "--zoom", zoom, "--dest", destination, "--silence", *options, folder)


def kind_of(name):
    if name.startswith("broken-"):
        return "ignored"
    if name.startswith(("untagged", "srgb")):
        return "untouched"
    return "converted"


def to_srgb(picture, profile_bytes, grey):
    """Pillow's conversion to sRGB, with the intent rule of Pictrim's."""
    profile = ImageCms.ImageCmsProfile(io.BytesIO(profile_bytes))
    intent = ImageCms.Intent.PERCEPTUAL
    if not ImageCms.isIntentSupported(profile, intent, ImageCms.Direction.INPUT):
        intent = ImageCms.Intent.RELATIVE_COLORIMETRIC
    if grey:
        picture = picture.convert("L")  # three equal samples: exactly the one
    return ImageCms.profileToProfile(picture, profile, SRGB, renderingIntent=intent, outputMode="RGB")


def largest_difference(a, b):
    return max(abs(x - y) for x, y in zip(a.convert("RGB").tobytes(), b.convert("RGB").tobytes()))


def main():
    writer, work, command = sys.argv[1], Path(sys.argv[2]), sys.argv[3:]
    shutil.rmtree(work, ignore_errors=True)
    (work / "in").mkdir(parents=True)
    subprocess.run([writer, str(work / "in")], check=True)
    pictures = sorted(p for p in (work / "in").iterdir() if p.is_file())

    # The decoded sources with their stored colours, for the conversions before a resize.
    convert(command, work, "1", "in", "decoded", "--no-colour")
    (work / "before").mkdir()
    for source in pictures:
        if kind_of(source.name) != "converted":
            continue
        with Image.open(source) as opened:
            profile = opened.info["icc_profile"]
            cmyk = opened.mode == "CMYK"
            decoded = opened.copy() if cmyk else Image.open(work / "decoded" / (source.stem + ".bmp"))
        grey = source.stem.startswith("grey")
        to_srgb(decoded, profile, grey).save(work / "before" / (source.stem + ".png"))

    checked = 0
    largest_seen = 0
    for zoom in ("0.5", "1.5"):
        notes = convert(command, work, zoom, "in", f"converted-{zoom}")
        convert(command, work, zoom, "in", f"stored-{zoom}", "--no-colour")
        convert(command, work, zoom, "before", f"before-{zoom}", "--no-colour")
        for source in pictures:
            name = source.stem + ".bmp"
            converted = work / f"converted-{zoom}" / name
            stored = work / f"stored-{zoom}" / name
            kind = kind_of(source.name)
            noted = f"in/{source.name}: {NOTE}" in notes.splitlines()
            if noted != (kind == "ignored"):
                fail(f"{source.name} at zoom {zoom}: {'a' if noted else 'no'} line that the profile was ignored")
            same = converted.read_bytes() == stored.read_bytes()
            if kind != "converted":
                if not same:
                    fail(f"{source.name} at zoom {zoom}: not the bytes of its stored colours")
                continue
            if same:
                fail(f"{source.name} at zoom {zoom}: its colours were not converted")
            with Image.open(source) as opened:
                profile = opened.info["icc_profile"]
                cmyk = opened.mode == "CMYK"
            before = cmyk or zoom == "1.5"
            if before:
                reference = Image.open(work / f"before-{zoom}" / name)
            else:
                reference = to_srgb(Image.open(stored), profile, source.stem.startswith("grey"))
            largest = largest_difference(Image.open(converted), reference)
            largest_seen = max(largest_seen, largest)
            checked += 1
            if largest > 1:
                fail(f"{source.name} at zoom {zoom} ({'before' if before else 'after'} the resize): "
                     f"{largest} levels from Pillow's conversion")
    print(f"colour check: {len(pictures)} pictures, {checked} conversions compared with Pillow's, "
          f"largest difference {largest_seen}, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
