#!/usr/bin/python3
"""Times our Resample against Pillow's and libvips' Lanczos-3 on the same picture.

    bench/resample/compare.py BUILD/bench/resample/pictrim_resample_bench [--runs N]

One 4000 x 3000 picture is made and saved as a binary PPM; our benchmark program reads
it (--source), Pillow opens it, and vips gets a copy in its own format (.v, mapped, so
that decoding costs it nothing). Each program resizes it to 1600 x 1200 and to
6000 x 4500, on one thread and on all cores (Pillow has one thread only); the best of N
runs counts. Then one resample 4000 x 3000 -> 6000 x 4500 runs under /usr/bin/time -v
for its peak memory. Needs Debian's python3-pil, libvips-tools and time (tools/deps).

Ours and Pillow are timed inside the process (ours: the Resample call, including the
conversion of the new destination to rows and the work bitmap). vips is timed as a
command: its start-up and writing its output file are included; the start-up alone is
printed too, measured on a 1 x 1 picture.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

SOURCE = (4000, 3000)
TARGETS = [(1600, 1200), (6000, 4500)]


def make_picture(path):
    """A fixed picture: a diagonal ramp with noise, written as a binary PPM."""
    width, height = SOURCE
    rng = random.Random(20240601)
    noise = rng.randbytes(width * height * 3)
    ramp = Image.linear_gradient("L").resize((width, height)).convert("RGB")
    picture = Image.blend(ramp, Image.frombytes("RGB", SOURCE, noise), 0.25)
    picture.save(path, format="PPM")


def time_ours(bench, ppm, runs):
    """Best real time in seconds per (target, threads), threads 1 and 0 (all cores)."""
    out = subprocess.run(
        [bench, "--source=" + ppm, "--benchmark_filter=/path:0/",
         "--benchmark_repetitions=%d" % runs, "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        m = re.search(r"dw:(\d+)/dh:(\d+)/threads:(\d+)", b["name"])
        key = ((int(m.group(1)), int(m.group(2))), int(m.group(3)))
        seconds = b["real_time"] / {"ms": 1e3, "us": 1e6, "ns": 1e9, "s": 1.0}[b["time_unit"]]
        best[key] = min(best.get(key, seconds), seconds)
    return best


def time_pillow(ppm, target, runs):
    picture = Image.open(ppm)
    picture.load()
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        picture.resize(target, Image.LANCZOS)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def time_command(command, runs, env):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def vips_env(threads):
    env = dict(os.environ)
    env.pop("VIPS_CONCURRENCY", None)
    if threads == 1:
        env["VIPS_CONCURRENCY"] = "1"
    return env


def peak_memory(bench, target):
    """Maximum resident set size in KiB of one resample, all cores."""
    result = subprocess.run(
        ["/usr/bin/time", "-v", bench, "--once", str(SOURCE[0]), str(SOURCE[1]),
         str(target[0]), str(target[1])], check=True, capture_output=True, text=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def raster_bytes(width, height):
    return ((24 * width + 31) // 32) * 4 * height


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bench", help="path of pictrim_resample_bench")
    parser.add_argument("--runs", type=int, default=5, help="runs per measurement (best counts)")
    args = parser.parse_args()
    if not shutil.which("vips"):
        sys.exit("vips not found (Debian libvips-tools)")

    workdir = tempfile.mkdtemp(prefix="pictrim-compare-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        ppm = os.path.join(workdir, "source.ppm")
        vsource = os.path.join(workdir, "source.v")
        voutput = os.path.join(workdir, "output.v")
        make_picture(ppm)
        subprocess.run(["vips", "copy", ppm, vsource], check=True)
        tiny = os.path.join(workdir, "tiny.v")
        subprocess.run(["vips", "black", tiny, "1", "1", "--bands", "3"], check=True)

        ours = time_ours(args.bench, ppm, args.runs)
        startup = time_command(["vips", "resize", tiny, voutput, "1", "--kernel", "lanczos3"],
                               args.runs, vips_env(0))
        cores = os.cpu_count()
        print("%dx%d source, best of %d runs, %d cores; times in ms" % (SOURCE + (args.runs, cores)))
        print("%-11s %9s %9s %9s %9s %9s   %-22s %-22s %-22s" % (
            "target", "ours 1T", "ours all", "Pillow", "vips 1T", "vips all",
            "ours 1T / Pillow", "ours 1T / vips 1T", "ours all / vips all"))
        for target in TARGETS:
            scale = "%g" % (target[0] / SOURCE[0])
            vips = {t: time_command(["vips", "resize", vsource, voutput, scale, "--kernel", "lanczos3"],
                                    args.runs, vips_env(t)) for t in (1, 0)}
            pillow = time_pillow(ppm, target, args.runs)
            one, many = ours[(target, 1)], ours[(target, 0)]
            print("%-11s %9.1f %9.1f %9.1f %9.1f %9.1f   %-22s %-22s %-22s" % (
                "%dx%d" % target, 1e3 * one, 1e3 * many, 1e3 * pillow, 1e3 * vips[1], 1e3 * vips[0],
                "%.2f (goal <= 0.5)" % (one / pillow), "%.2f" % (one / vips[1]),
                "%.2f (goal <= 1)" % (many / vips[0])))
        print("vips start-up alone (1x1 picture): %.1f ms" % (1e3 * startup))

        target = TARGETS[1]
        peak = peak_memory(args.bench, target) * 1024
        rasters = (raster_bytes(*SOURCE) + raster_bytes(target[0], SOURCE[1]) + raster_bytes(*target))
        budget = rasters + (16 << 20)
        print("peak memory of one resample %dx%d -> %dx%d: %.1f MiB; source + work + destination "
              "rasters %.1f MiB, goal <= %.1f MiB: %s" % (
                  SOURCE + target + (peak / 2**20, rasters / 2**20, budget / 2**20,
                                     "met" if peak <= budget else "NOT met")))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
