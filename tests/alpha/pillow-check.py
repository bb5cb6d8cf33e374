#!/usr/bin/python3
"""Pictrim's outputs of transparent pictures as Pillow reads them.

    pillow-check.py WRITER WORK COMMAND...

WRITER is write_alpha_fixtures (the fixtures and the scalar premultiplied reference of
their conversions), COMMAND runs pictrim-batch (under Wine for the Windows build). Each
fixture is converted at zoom 0.5 and 1.5: to PNG, which Pillow must read as RGBA with the
reference's very colours and opacity; to BMP with --background 008080, the reference
flattened onto that colour byte for byte; to JPEG onto white (the default) and onto
008080, as close to the flattened reference as Pillow's own JPEG of it at quality 90; to
lossless WebP, which Pillow must read as RGBA with the reference's opacity and its colours
wherever the opacity is not 0.
"""
import io
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def mean_difference(a, b):
    pa, pb = a.tobytes(), b.tobytes()
    return sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa)


def main():
    writer, work, command = sys.argv[1], Path(sys.argv[2]), sys.argv[3:]
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if subprocess.run([writer, str(work)]).returncode != 0:
        fail("the fixtures were not written")
        return 1
    runs = {"png": ["--format", "png"], "bmp": ["--format", "bmp", "--background", "008080"],
            "jpeg": ["--format", "jpeg"], "jpeg-teal": ["--format", "jpeg", "--background", "008080"],
            "webp": ["--format", "webp", "--lossless"]}
    checked = 0
    for zoom in ("0.5", "1.5"):
        for folder, options in runs.items():
            out = work / f"{folder}-{zoom}"
            out.mkdir()
            done = subprocess.run(command + ["--zoom", zoom, "--dest", out.name, "--silence", "--quiet", *options, "in"],
                                  cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            if done.returncode != 0:
                fail(f"the {out.name} run ended with {done.returncode}:\n{done.stdout.decode(errors='replace')}")
        for source in sorted((work / "in").iterdir()):
            with Image.open(source) as opened:
                size = (int(opened.width * float(zoom)), int(opened.height * float(zoom)))
            reference = work / "reference"
            kept = Image.frombytes("RGBA", size, (reference / f"{source.stem}-{zoom}-rgba.raw").read_bytes())
            for folder, extension, mode, colour in (("png", ".png", "RGBA", "rgba"), ("bmp", ".bmp", "RGB", "008080"),
                                                    ("jpeg", ".jpg", "RGB", "ffffff"),
                                                    ("jpeg-teal", ".jpg", "RGB", "008080"),
                                                    ("webp", ".webp", "RGBA", "rgba")):
                name = f"{folder}-{zoom}/{source.stem}{extension}"
                path = work / f"{folder}-{zoom}" / (source.stem + extension)
                checked += 1
                if not path.exists():
                    fail(f"{name} was not written")
                    continue
                expected = kept if colour == "rgba" else Image.frombytes(
                    "RGB", size, (reference / f"{source.stem}-{zoom}-{colour}.raw").read_bytes())
                with Image.open(path) as written:
                    written.load()
                    if written.mode != mode or written.size != size:
                        fail(f"{name}: {written.mode} {written.size}, expected {mode} {size}")
                        continue
                    if extension == ".webp":
                        # Lossless: the opacity exactly, the colours wherever they show.
                        got, want = written.tobytes(), expected.tobytes()
                        if any(got[i + 3] != want[i + 3] or (want[i + 3] and got[i:i + 3] != want[i:i + 3])
                               for i in range(0, len(want), 4)):
                            fail(f"{name}: Pillow reads other pixels than the reference's")
                        continue
                    if extension != ".jpg":
                        if written.tobytes() != expected.tobytes():
                            fail(f"{name}: Pillow reads other pixels than the reference's")
                        continue
                    peer = io.BytesIO()
                    expected.save(peer, "JPEG", quality=90, subsampling="4:2:0")
                    with Image.open(peer) as decoded:
                        peer_mean = mean_difference(decoded.convert("RGB"), expected)
                    mean = mean_difference(written, expected)
                    if mean > peer_mean * 1.1 + 0.25:
                        fail(f"{name}: mean difference {mean:.2f} from the reference, Pillow's JPEG {peer_mean:.2f}")
    print(f"alpha check: {checked} outputs, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
