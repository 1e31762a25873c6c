#!/usr/bin/env python3
"""velto-render --plot through the tool itself, read back from its SVG:
four talkers with one place and one treatment draw four lines side by side in
every source panel, none hidden under another, and the ears' level lines take
no colour a source takes.

usage: check_plot_lines.py VELTO_RENDER SCRATCH_DIR"""

import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

SOURCES = 4


def style(path):
    return dict(part.split(": ", 1) for part in path.get("style", "").split("; ") if ": " in part)


def points(path):
    numbers = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", path.get("d", ""))]
    return list(zip(numbers[0::2], numbers[1::2]))


def main(render, scratch):
    os.makedirs(scratch, exist_ok=True)
    same = {"signal": "noise", "duration": 1,
            "keyframes": [{"time": 0, "azimuth": 30, "elevation": 0, "distance": 2, "mask_angle": 180}]}
    scene = {"sources": [dict(same, name="talker %d" % (i + 1)) for i in range(SOURCES)]}
    with open(os.path.join(scratch, "scene.json"), "w") as f:
        json.dump(scene, f)
    subprocess.run([os.path.abspath(render), "-q", "--scene", "scene.json", "-o", "out.wav", "--plot", "picture.svg"],
                   cwd=scratch, check=True)

    lines = []
    for path in ET.parse(os.path.join(scratch, "picture.svg")).iter("{http://www.w3.org/2000/svg}path"):
        s, p = style(path), points(path)
        if s.get("fill") != "none" or "stroke" not in s or float(s.get("stroke-opacity", 1)) < 1 or len(p) < 2:
            continue
        lines.append((s["stroke"], float(s.get("stroke-width", 1)), p))
    # Sources draw 2 points wide or more; grid, frames and zero lines are thinner.
    source_colours = {c for c, w, _ in lines if w >= 2}
    failures = []
    if len(source_colours) != SOURCES:
        failures.append("%d source colours, not %d: %s" % (len(source_colours), SOURCES, sorted(source_colours)))

    # Horizontal source lines of different colours on one height over the
    # same times lie on top of each other.
    flat = [(c, p[0][1], min(x for x, _ in p), max(x for x, _ in p))
            for c, w, p in lines if c in source_colours and len({round(y, 1) for _, y in p}) == 1]
    hidden = set()
    for i, (c1, y1, a1, b1) in enumerate(flat):
        for c2, y2, a2, b2 in flat[i + 1:]:
            if c1 != c2 and abs(y1 - y2) < 1.0 and min(b1, b2) - max(a1, a2) > 10.0:
                hidden.add((round(y1), c1, c2))
    for y, c1, c2 in sorted(hidden):
        failures.append("lines %s and %s coincide at y = %d" % (c1, c2, y))
    print("%d horizontal source lines, %d coinciding pairs" % (len(flat), len(hidden)))

    # The level and ILD lines: 1.2 points wide, and not flat.
    ears = {c for c, w, p in lines if abs(w - 1.2) < 1e-6 and len({round(y, 1) for _, y in p}) > 1}
    if not ears:
        failures.append("no ear level lines found")
    for c in sorted(ears & source_colours):
        failures.append("an ear's line takes source colour %s" % c)
    print("ear colours %s, source colours %s" % (sorted(ears), sorted(source_colours)))

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
