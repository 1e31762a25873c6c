#!/usr/bin/env python3
"""Draws the README's picture of one instance's signal chain.

usage: /usr/bin/python3 signal_chain.py OUTPUT.png

Boxes are stages in the order a block passes them; a dashed box runs only
while its switch is on; the grey line under a box names the settings that
reach it. The direct path is delayed 576 samples (plus 239.5 with blur), the
reverb path 96."""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import FancyArrowPatch, FancyBboxPatch  # noqa: E402

BOX_W, BOX_H = 1.8, 0.72
DIRECT_Y, REVERB_Y = 3.3, 0.75
EAR_Y = {"left": 2.55, "right": 1.55}
SUM_X, COMPRESSOR_X, OUT_X = 12.9, 14.5, 15.75
SUM_R = 0.19


def box(ax, x, y, title, settings, optional=False, colour="#e8f0fb", width=BOX_W):
    """A stage centred on (x, y); returns its left and right edge points."""
    ax.add_patch(FancyBboxPatch((x - width / 2, y - BOX_H / 2), width, BOX_H,
                                boxstyle="round,pad=0.02,rounding_size=0.08", facecolor=colour,
                                edgecolor="#1f4e89", linewidth=1.4, linestyle="--" if optional else "-"))
    ax.text(x, y + 0.1, title, ha="center", va="center", fontsize=10.5, weight="bold")
    ax.text(x, y - 0.2, settings, ha="center", va="center", fontsize=8.5, color="#555555")
    return (x - width / 2, y), (x + width / 2, y)


def arrow(ax, start, end, label=None, label_above=True, bend=0.0):
    ax.add_patch(FancyArrowPatch(start, end, arrowstyle="-|>", mutation_scale=13, linewidth=1.3,
                                 color="#333333", shrinkA=0, shrinkB=0,
                                 connectionstyle="arc3,rad=%g" % bend))
    if label:
        x = (start[0] + end[0]) / 2
        y = (start[1] + end[1]) / 2 + (0.14 if label_above else -0.16)
        ax.text(x, y, label, ha="center", va="center", fontsize=8.5, color="#8a3b12")


def sum_node(ax, x, y, text):
    ax.add_patch(plt.Circle((x, y), 0.19, facecolor="white", edgecolor="#333333", linewidth=1.3))
    ax.text(x, y, "+", ha="center", va="center", fontsize=13)
    ax.text(x, y + 0.32, text, ha="center", va="bottom", fontsize=8.5, color="#333333")


def draw(path):
    fig, ax = plt.subplots(figsize=(16.9, 3.9))
    ax.set_xlim(-0.3, 16.6)
    ax.set_ylim(0.1, 4.0)
    ax.axis("off")
    ax.set_aspect("equal")

    ax.text(0.3, DIRECT_Y, "mono input\n480 samples", ha="center", va="center", fontsize=10)
    stages = [
        ("spectral mask", "mask angle", False),
        ("blur", "switch 1", True),
        ("air absorption", "switch 2, distance", True),
        ("direction EQ", "azimuth, elevation", False),
        ("HRIR pair", "azimuth, elevation", False),
    ]
    x, previous = 2.1, (1.0, DIRECT_Y)
    for title, settings, optional in stages:
        left, right = box(ax, x, DIRECT_Y, title, settings, optional)
        arrow(ax, previous, left)
        previous, x = right, x + 2.2
    hrir_x = x - 2.2

    reverb_x = 6.5
    reverb_left, reverb_right = box(ax, reverb_x, REVERB_Y, "stereo reverb", "switch 0, off while blur is on",
                                    True, colour="#fbf0e4", width=2.4)
    # The reverb takes the raw input, before any conditioning.
    ax.plot([0.3, 0.3], [DIRECT_Y - 0.35, REVERB_Y], color="#333333", linewidth=1.3)
    arrow(ax, (0.3, REVERB_Y), reverb_left)

    for ear, y in EAR_Y.items():
        sum_node(ax, SUM_X, y, "")
        arrow(ax, (SUM_X + SUM_R, y), (COMPRESSOR_X - BOX_W / 2, y))
        box(ax, COMPRESSOR_X, y, "compressor", "-3 dBFS, ratio 4", colour="#eef7ea")
        arrow(ax, (COMPRESSOR_X + BOX_W / 2, y), (OUT_X, y))
        ax.text(OUT_X + 0.1, y, ear, ha="left", va="center", fontsize=10.5)

    # The direct pair, one ear into each sum.
    arrow(ax, (hrir_x + BOX_W / 2, DIRECT_Y), (SUM_X - SUM_R * 0.7, EAR_Y["left"] + SUM_R * 0.7), bend=-0.2)
    arrow(ax, (hrir_x + 0.5, DIRECT_Y - BOX_H / 2), (SUM_X - SUM_R * 0.7, EAR_Y["right"] + SUM_R * 0.7), bend=0.15)
    ax.text(hrir_x + BOX_W / 2 + 0.15, DIRECT_Y + 0.12, "x 1/distance", fontsize=9, color="#8a3b12",
            ha="left", va="bottom")
    # The reverb pair likewise.
    arrow(ax, (reverb_x + 0.5, REVERB_Y + BOX_H / 2), (SUM_X - SUM_R * 0.7, EAR_Y["left"] - SUM_R * 0.7), bend=-0.08)
    arrow(ax, reverb_right, (SUM_X - SUM_R * 0.7, EAR_Y["right"] - SUM_R * 0.7), bend=0.12)
    ax.text(10.0, REVERB_Y - 0.05, "x 1/sqrt(distance) x reverb gain", fontsize=9, color="#8a3b12",
            ha="center", va="top")

    ax.text(0.0, 3.9, "direct path: 576 samples (12 ms) late, 239.5 more while blur is on", fontsize=9.5,
            color="#1f4e89", ha="left", va="center")
    ax.text(0.0, 0.15, "reverb path: 96 samples (2 ms) late.   Dashed stages run only while their switch is on.",
            fontsize=9.5, color="#8a3b12", ha="left", va="center")
    fig.savefig(path, dpi=100, bbox_inches="tight", metadata={"Software": None})


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    draw(sys.argv[1])
