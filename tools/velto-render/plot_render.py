#!/usr/bin/env python3
"""Draws a render's picture for velto-render --plot.

usage: plot_render.py TRACE.json OUT.png

TRACE.json holds per-10 ms-block traces written by velto-render: each
source's azimuth, distance and activity, and the mean square of each ear of
the output. The picture has four panels sharing the time axis: source
azimuths, source distances, per-ear output level, and the interaural level
difference (left minus right)."""

import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

SMOOTHING_S = 0.1        # level window
LEVEL_FLOOR_DB = -90.0   # shown as silence
ILD_GATE_DB = -60.0      # no ILD where both ears are quieter than this
ACTIVE_HOLD_S = 0.3      # a source counts as sounding this long around each sound


def azimuth_window(azimuths):
    """Lower edge of the 360-degree span the azimuth axis shows: the one, in
    15-degree steps, that cuts the fewest trajectories, -180 when all tie."""
    best, best_cuts = -180, None
    for low in range(-180, 180, 15):
        cuts = 0
        for a in azimuths:
            shown = (np.asarray(a, dtype=float) - low) % 360.0 + low
            cuts += int(np.sum(np.abs(np.diff(shown)) > 180.0))
        if best_cuts is None or cuts < best_cuts:
            best, best_cuts = low, cuts
    return best


def shown_azimuth(azimuth, low):
    """Azimuth in [low, low + 360); NaN where a trajectory wraps round."""
    a = (np.asarray(azimuth, dtype=float) - low) % 360.0 + low
    jumps = np.abs(np.diff(a)) > 180.0
    a[1:][jumps] = np.nan
    return a


def azimuth_label(degrees):
    names = {0: "front", 90: "left", 180: "behind", 270: "right"}
    return "%d %s" % (degrees, names[degrees % 360])


def held(active, block_s):
    """Activity held for ACTIVE_HOLD_S, so that speech pauses and click trains read as one."""
    width = max(1, int(round(ACTIVE_HOLD_S / block_s)))
    a = np.asarray(active, dtype=float)
    return np.convolve(a, np.ones(width))[:len(a)] > 0.0


def smoothed_db(power, block_s):
    power = np.asarray(power, dtype=float)
    width = max(1, int(round(SMOOTHING_S / block_s)))
    kernel = np.ones(width) / width
    mean = np.convolve(power, kernel, mode="same")
    with np.errstate(divide="ignore"):
        db = 10.0 * np.log10(mean)
    return np.maximum(db, LEVEL_FLOOR_DB)


def main(trace_path, png_path):
    with open(trace_path) as f:
        data = json.load(f)
    block_s = data["block_seconds"]
    left_db = smoothed_db(data["left_power"], block_s)
    right_db = smoothed_db(data["right_power"], block_s)
    t = np.arange(len(left_db)) * block_s

    fig, (ax_az, ax_dist, ax_level, ax_ild) = plt.subplots(
        4, 1, figsize=(11, 10), sharex=True,
        gridspec_kw={"height_ratios": [1.4, 0.8, 1.1, 1.1]})
    fig.suptitle(data.get("title", "velto-render"), fontsize=13)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]

    low = azimuth_window([source["azimuth"] for source in data["sources"]])
    for i, source in enumerate(data["sources"]):
        colour = colours[i % len(colours)]
        az = shown_azimuth(source["azimuth"], low)
        active = held(source["active"], block_s)
        ax_az.plot(t, az, color=colour, linewidth=0.8, alpha=0.45)
        ax_az.plot(t, np.where(active, az, np.nan), color=colour, linewidth=2.6,
                   label=source["name"])
        ax_dist.plot(t, source["distance"], color=colour, linewidth=1.6, label=source["name"])
    ax_az.set_ylabel("azimuth (°)")
    ax_az.set_ylim(low - 5, low + 365)
    ticks = [d for d in range(-180, 541, 90) if low <= d <= low + 360]
    ax_az.set_yticks(ticks)
    ax_az.set_yticklabels([azimuth_label(d) for d in ticks])
    ax_az.grid(True, alpha=0.3)
    handles, labels = ax_az.get_legend_handles_labels()
    fig.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 0.955), fontsize=9,
               ncol=min(4, max(1, len(labels))), frameon=False,
               title="sources (thick while sounding)", title_fontsize=9)
    ax_dist.set_ylabel("distance (m)")
    ax_dist.set_ylim(bottom=0)
    ax_dist.grid(True, alpha=0.3)

    ax_level.plot(t, left_db, color="tab:blue", linewidth=1.2, label="left ear")
    ax_level.plot(t, right_db, color="tab:red", linewidth=1.2, label="right ear")
    ax_level.set_ylabel("level (dBFS, 100 ms)")
    top = max(0.0, float(np.max(np.maximum(left_db, right_db))) + 3.0)
    ax_level.set_ylim(LEVEL_FLOOR_DB, top)
    ax_level.grid(True, alpha=0.3)
    ax_level.legend(loc="upper right", fontsize=8)

    loud = np.maximum(left_db, right_db) > ILD_GATE_DB
    ild = np.where(loud, left_db - right_db, np.nan)
    ax_ild.axhline(0.0, color="black", linewidth=0.8)
    ax_ild.plot(t, ild, color="tab:purple", linewidth=1.2)
    ax_ild.set_ylabel("ILD, left - right (dB)")
    ax_ild.set_xlabel("time (s)")
    ax_ild.grid(True, alpha=0.3)
    if np.any(loud):
        bound = max(6.0, float(np.nanmax(np.abs(ild))) + 2.0)
        ax_ild.set_ylim(-bound, bound)
    else:
        ax_ild.set_ylim(-6, 6)
        ax_ild.text(0.5, 0.5, "no output above %d dBFS" % ILD_GATE_DB, ha="center", va="center",
                    transform=ax_ild.transAxes, color="grey")
    if len(t):
        ax_ild.set_xlim(0, t[-1] + block_s)

    rows = (len(data["sources"]) + 3) // 4
    fig.tight_layout(rect=(0, 0, 1, 0.92 - 0.025 * (rows - 1)))
    fig.savefig(png_path, dpi=100, format="png")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
