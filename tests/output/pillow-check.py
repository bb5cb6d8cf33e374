#!/usr/bin/python3
"""Pictrim's JPEG, PNG and WebP outputs as other programs read them.

    pillow-check.py CORPUS WORK COMMAND...

COMMAND runs pictrim-batch (under Wine for the Windows build). Pictures with Exif data
(an orientation, a thumbnail), a colour profile, XMP and a comment are converted to BMP,
JPEG, PNG and WebP (lossy and lossless); Pillow must open every output at the BMP output's
size, the PNG and the lossless WebP with the BMP's very pixels, the JPEG and the lossy WebP
as close to them as Pillow's own file of the same pixels at quality 90 (WebP: method 4; a
transparent picture: its PNG and WebP with alpha, its JPEG as close to that PNG over
white); libwebp's dwebp must read every WebP to the pixels Pillow reads; the Exif upright
without a thumbnail, XMP (JPEG, WebP; stating the written size and orientation 1) and
comment (JPEG) carried over, the profile only with --keep-profile (the colours are sRGB's
otherwise); with --strip none of them.
"""
import io
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

from PIL import Image

XMP_HEADER = b"http://ns.adobe.com/xap/1.0/\0"
XMP_PACKET = b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF/></x:xmpmeta>'
COMMENT = b"made for the output check"
ORIENTATION = 0x0112

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def with_xmp_and_comment(jpeg):
    """The JPEG with an XMP packet and a comment right after its start marker."""
    return jpeg[:2] + segment(0xE1, XMP_HEADER + XMP_PACKET) + segment(0xFE, COMMENT) + jpeg[2:]


def jpeg_segments(data):
    """(marker, payload) of every segment before the first scan."""
    found, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        found.append((marker, data[at + 4:at + 2 + length]))
        if marker == 0xDA:
            break
        at += 2 + length
    return found


def png_chunks(data):
    """(type, payload) of every chunk."""
    chunks, at = [], 8
    while at + 8 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        chunks.append((data[at + 4:at + 8].decode("latin-1"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def webp_chunks(data):
    """(type, payload) of every chunk of a RIFF WebP file; None when the RIFF form is broken
    (its size not the file's, a chunk cut, an odd chunk without its pad byte)."""
    if data[:4] != b"RIFF" or data[8:12] != b"WEBP" or struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        return None
    chunks, at = [], 12
    while at < len(data):
        if len(data) - at < 8:
            return None
        length = struct.unpack("<I", data[at + 4:at + 8])[0]
        if at + 8 + length + (length & 1) > len(data):
            return None
        chunks.append((data[at:at + 4].decode("latin-1"), data[at + 8:at + 8 + length]))
        at += 8 + length + (length & 1)
    return chunks


def raw_exif(path, data):
    """The Exif block as the file holds it (Pillow's own reading rewrites a PNG's)."""
    if path.suffix == ".png":
        return next((p for t, p in png_chunks(data) if t == "eXIf"), None)
    if path.suffix == ".webp":
        return next((p for t, p in webp_chunks(data) or [] if t == "EXIF"), None)
    return next((p for m, p in jpeg_segments(data) if m == 0xE1 and p.startswith(b"Exif\0\0")), None)


def exif_facts(exif):
    """(orientation or None, offset of the second IFD) of a TIFF-form Exif block."""
    if exif.startswith(b"Exif\0\0"):
        exif = exif[6:]
    order = "<" if exif[:2] == b"II" else ">"
    first = struct.unpack(order + "I", exif[4:8])[0]
    count = struct.unpack(order + "H", exif[first:first + 2])[0]
    orientation = None
    for i in range(count):
        entry = exif[first + 2 + 12 * i:first + 14 + 12 * i]
        tag, kind = struct.unpack(order + "HH", entry[:4])
        if tag == ORIENTATION and kind == 3:
            orientation = struct.unpack(order + "H", entry[8:10])[0]
    after = first + 2 + 12 * count
    return orientation, struct.unpack(order + "I", exif[after:after + 4])[0]


def source_metadata(path):
    with Image.open(path) as picture:
        info = dict(picture.info)
    data = path.read_bytes()
    # A file holds one XMP packet; of more, the first is the one carried over.
    xmp = [p for m, p in jpeg_segments(data) if m == 0xE1 and p.startswith(XMP_HEADER)][:1] if path.suffix == ".jpg" else []
    return {"exif": raw_exif(path, data), "icc": info.get("icc_profile"), "xmp": xmp,
            "comment": info.get("comment") if path.suffix == ".jpg" else None}


def stating(packet, size):
    """The packet with the sizes of `size` and orientation 1, in element and attribute form."""
    values = {b"exif:PixelXDimension": size[0], b"exif:PixelYDimension": size[1], b"tiff:ImageWidth": size[0],
              b"tiff:ImageLength": size[1], b"tiff:Orientation": 1}
    for name, value in values.items():
        number = str(value).encode()
        packet = re.sub(rb"(<" + name + rb"\b[^>]*>)[^<]*(</" + name + rb">)", rb"\g<1>" + number + rb"\g<2>", packet)
        packet = re.sub(rb"(\s" + name + rb"\s*=\s*)(['\"])[^'\"]*\2", rb"\g<1>\g<2>" + number + rb"\g<2>", packet)
    return packet


def unpadded(packet):
    """The packet without the padding before its end marker, which may change with its length."""
    return re.sub(rb"\s*(<\?xpacket end)", rb"\1", packet)


def mean_and_largest_difference(a, b):
    pa, pb = a.tobytes(), b.tobytes()
    diffs = [abs(x - y) for x, y in zip(pa, pb)]
    return sum(diffs) / len(diffs), max(diffs)


def dwebp_pixels(path, size):
    """The WebP file's pixels as libwebp's dwebp writes them (a PPM), or None."""
    ppm = path.with_suffix(".ppm")
    done = subprocess.run(["dwebp", str(path), "-ppm", "-o", str(ppm)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0 or not ppm.exists():
        fail(f"{path.parent.name}/{path.name}: dwebp failed: {done.stderr.decode(errors='replace').strip()}")
        return None
    with Image.open(ppm) as opened:
        pixels = opened.convert("RGB")
    ppm.unlink()
    if pixels.size != size:
        fail(f"{path.parent.name}/{path.name}: dwebp reads {pixels.size}, expected {size}")
        return None
    return pixels


def check_output(source, reference, path, format, stripped, profile_kept, lossless=False, transparent=False):
    name = f"{path.parent.name}/{path.name}"
    if not path.exists():
        fail(f"{name} was not written")
        return
    data = path.read_bytes()
    if format == "webp":
        chunks = webp_chunks(data)
        if chunks is None:
            fail(f"{name}: not a well-formed RIFF WebP file")
            return
        image = [t for t, _ in chunks if t in ("VP8 ", "VP8L")]
        if image != ["VP8L" if lossless else "VP8 "]:
            fail(f"{name}: image chunks {image}, expected {'lossless' if lossless else 'lossy'}")
    with Image.open(path) as written:
        written.load()
        # A transparent picture's PNG and WebP keep its alpha; their pixels are checked
        # against the scalar reference in tests/alpha.
        kept_alpha = transparent and format in ("png", "webp")
        mode = "RGBA" if kept_alpha else "RGB"
        if written.format != format.upper() or written.mode != mode or written.size != reference.size:
            fail(f"{name}: {written.format} {written.mode} {written.size}, expected {mode} {reference.size}")
            return
        info = dict(written.info)
        if format == "webp":
            by_dwebp = dwebp_pixels(path, reference.size)
            if by_dwebp is not None and by_dwebp.tobytes() != written.convert("RGB").tobytes():
                fail(f"{name}: dwebp and Pillow read different pixels")
        mean, largest = mean_and_largest_difference(written, reference) if not kept_alpha else (0, 0)
        if (format == "png" or lossless) and largest != 0:
            fail(f"{name}: pixels differ from the BMP output's by up to {largest}")
        if format == "webp" and not lossless and not kept_alpha:
            peer = io.BytesIO()
            reference.save(peer, "WEBP", quality=90, method=4)
            with Image.open(peer) as decoded:
                peer_mean, _ = mean_and_largest_difference(decoded.convert("RGB"), reference)
            if mean > peer_mean * 1.1 + 0.25:
                fail(f"{name}: mean difference {mean:.2f} from the BMP output, Pillow's {peer_mean:.2f}")
        if format == "jpeg":
            # Within its quality: about as far from the BMP output as Pillow's JPEG of the
            # same pixels at the same quality and sampling.
            peer = io.BytesIO()
            reference.save(peer, "JPEG", quality=90, subsampling="4:2:0")
            with Image.open(peer) as decoded:
                peer_mean, _ = mean_and_largest_difference(decoded.convert("RGB"), reference)
            if mean > peer_mean * 1.1 + 0.25:
                fail(f"{name}: mean difference {mean:.2f} from the BMP output, Pillow's {peer_mean:.2f}")
    exif = raw_exif(path, data)
    expected = source_metadata(source)
    if stripped:
        leftovers = [k for k in ("exif", "icc_profile", "comment") if info.get(k)]
        if exif:
            leftovers.append("exif")
        if format == "jpeg":
            leftovers += [f"APP{m - 0xE0}" for m, _ in jpeg_segments(data) if 0xE1 <= m <= 0xEF]
        elif format == "webp":
            # A lossy picture with alpha needs the extended form and its alpha chunk.
            image_chunks = ("VP8 ", "VP8L") + (("VP8X", "ALPH") if transparent else ())
            leftovers += [t for t, _ in webp_chunks(data) if t not in image_chunks]
        else:
            leftovers += [t for t, _ in png_chunks(data) if t not in ("IHDR", "IDAT", "IEND")]
        if leftovers:
            fail(f"{name}: --strip left {sorted(set(leftovers))}")
        return
    if expected["exif"]:
        if not exif:
            fail(f"{name}: the source's Exif block was not carried over")
        else:
            orientation, thumbnail = exif_facts(exif)
            if orientation not in (None, 1) or thumbnail != 0:
                fail(f"{name}: Exif orientation {orientation}, second IFD at {thumbnail}")
    elif exif:
        fail(f"{name}: an Exif block the source did not have")
    if info.get("icc_profile") != (expected["icc"] if profile_kept else None):
        fail(f"{name}: {'not the source' if profile_kept else 'a'} profile")
    if format == "webp":
        # The packet of the source's segment, without its name; no place for comments.
        xmp = [unpadded(p) for t, p in webp_chunks(data) if t == "XMP "]
        wanted = [unpadded(stating(p[len(XMP_HEADER):], written.size)) for p in expected["xmp"]]
        if xmp != wanted:
            fail(f"{name}: XMP {xmp!r}, not the source's {wanted!r} for the written picture")
        flags = next((p[0] for t, p in webp_chunks(data) if t == "VP8X"), 0)
        kinds = {t for t, _ in webp_chunks(data)}
        if bool(flags & 0x20) != ("ICCP" in kinds) or bool(flags & 0x08) != ("EXIF" in kinds) or \
                bool(flags & 0x04) != ("XMP " in kinds):
            fail(f"{name}: VP8X flags {flags:#x} for the chunks {sorted(kinds)}")
    if format == "jpeg":
        xmp = [p for m, p in jpeg_segments(data) if m == 0xE1 and p.startswith(XMP_HEADER)]
        if [unpadded(p) for p in xmp] != [unpadded(stating(p, written.size)) for p in expected["xmp"]]:
            fail(f"{name}: XMP {len(xmp)} packets, not the source's {len(expected['xmp'])} for the written picture")
        if info.get("comment") != expected["comment"]:
            fail(f"{name}: comment {info.get('comment')!r}, the source {expected['comment']!r}")


def main():
    corpus, work, command = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3:]
    if not (corpus / "pngsuite").is_dir():
        print(f"SKIPPED: the test pictures are not in {corpus}")
        return 0
    shutil.rmtree(work, ignore_errors=True)
    inputs = work / "in"
    inputs.mkdir(parents=True)
    for picture in ("jpeg/pillow/hopper_orientation_6.jpg", "jpeg/pillow/iptc.jpg", "jpeg/pillow/pil_sample_rgb.jpg",
                    "jpeg/pillow/pil_sample_cmyk.jpg", "jpeg/pillow/hopper_gray.jpg", "pngsuite/exif2c08.png",
                    "pngsuite/basn2c08.png", "pngsuite/basn6a08.png", "bmpsuite/g/rgb24.bmp", "gif/pillow/hopper.gif"):
        shutil.copyfile(corpus / picture, inputs / Path(picture).name)
    tagged = corpus / "jpeg/pillow/pil_sample_rgb.jpg"
    (inputs / "tagged-xmp.jpg").write_bytes(with_xmp_and_comment(tagged.read_bytes()))
    with Image.open(tagged) as picture:
        profile = picture.info["icc_profile"]
        picture.convert("RGB").save(inputs / "tagged-icc.png", icc_profile=profile)

    runs = {"bmp": ["--format", "bmp"], "jpeg": ["--format", "jpeg"], "png": ["--format", "png"],
            "jpeg-strip": ["--format", "jpeg", "--strip"], "png-strip": ["--format", "png", "--strip"],
            "jpeg-keep": ["--format", "jpeg", "--keep-profile"], "png-keep": ["--format", "png", "--keep-profile"],
            "webp": ["--format", "webp"], "webp-lossless": ["--format", "webp", "--lossless"],
            "webp-strip": ["--format", "webp", "--strip"], "webp-keep": ["--format", "webp", "--keep-profile"]}
    for folder, options in runs.items():
        (work / folder).mkdir()
        done = subprocess.run(command + ["--zoom", "0.5", "--dest", folder, "--silence", "--quiet", *options, "in"],
                              cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            fail(f"the {folder} run ended with {done.returncode}:\n{done.stdout.decode(errors='replace')}")

    checked = 0
    for source in sorted(inputs.iterdir()):
        bmp = work / "bmp" / (source.stem + ".bmp")
        if not bmp.exists():
            fail(f"bmp/{bmp.name} was not written")
            continue
        with Image.open(bmp) as opened:
            reference = opened.convert("RGB")
        with Image.open(source) as opened:
            transparent = opened.mode in ("RGBA", "LA") or "transparency" in opened.info
        for folder in ("jpeg", "png", "jpeg-strip", "png-strip", "jpeg-keep", "png-keep", "webp", "webp-lossless",
                       "webp-strip", "webp-keep"):
            format = folder.split("-")[0]
            extension = {"jpeg": ".jpg", "png": ".png", "webp": ".webp"}[format]
            expected = reference
            if transparent and format == "jpeg":
                # Flattened onto white: as the PNG output of the same run composited there.
                with Image.open(work / folder.replace("jpeg", "png") / (source.stem + ".png")) as kept:
                    expected = Image.alpha_composite(Image.new("RGBA", kept.size, (255, 255, 255, 255)),
                                                     kept.convert("RGBA")).convert("RGB")
            check_output(source, expected, work / folder / (source.stem + extension), format, folder.endswith("strip"),
                         folder.endswith("keep"), folder.endswith("lossless"), transparent)
            checked += 1
    print(f"output check: {checked} outputs of {len(list(inputs.iterdir()))} pictures, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
