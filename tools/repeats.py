#!/usr/bin/env python3
"""Finds code written twice: runs of LINES or more source lines that appear in two places.

    tools/repeats.py [LINES]        (default 4; the sources under the project's root)

Lines are compared with blanks folded; empty lines, comments, includes and lines made of
braces, labels or a bare return are skipped, so a hit is code, not punctuation. Each run
is printed once, with the places it stands and its first line. A mirror image (reading
and writing the same layout) may show up; whether a hit is one rule written twice is for
the reader to judge.
"""
import collections
import os
import re
import sys

SKIPPED = {"{", "}", "};", "});", "break;", "return true;", "return false;", "} else {", "default:",
           "public:", "private:", "protected:"}


def source_lines(path):
    """(line number, folded text) of the lines that count."""
    lines = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("//") or text.startswith("#include") or text in SKIPPED:
                continue
            lines.append((number, re.sub(r"\s+", " ", text)))
    return lines


def main():
    window = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    runs = collections.defaultdict(set)
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".") and not d.startswith("build")
                               and d != "dist")
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            lines = source_lines(path)
            for k in range(len(lines) - window + 1):
                key = "\n".join(text for _, text in lines[k:k + window])
                runs[key].add((os.path.relpath(path, root), lines[k][0]))
    reported = set()
    count = 0
    for key, places in sorted(runs.items(), key=lambda item: sorted(item[1])):
        places = sorted(places)
        if len(places) < 2:
            continue
        # Overlapping windows of one file are one place.
        if len({f for f, _ in places}) < 2 and all(abs(a[1] - b[1]) < window for a in places for b in places):
            continue
        # Consecutive windows of one long run are reported once.
        near = tuple((f, line // 20) for f, line in places)
        if near in reported:
            continue
        reported.add(near)
        count += 1
        print(" & ".join("%s:%d" % place for place in places))
        print("    " + key.split("\n")[0][:100])
    print("%d repeated runs of %d lines" % (count, window))


if __name__ == "__main__":
    main()
