#!/usr/bin/env python3
"""Draws a render's picture for velto-render --plot.

usage: plot_render.py < TRACE > PICTURE

velto-render writes TRACE to standard input: one line of JSON (the picture's
format "png", "svg" or "pdf", the block length in seconds, the number of
blocks, the byte lengths of the title and of each source's name), then the
title's and names' bytes, then per source its float32 azimuth, elevation,
distance and mask angle and its uint8 activity and switch bits (1 reverb,
2 blur, 4 air absorption), one value per entry (an entry stands for block_seconds: 10 ms,
or a multiple of it for long renders), then the float32 mean square of each
ear of the output. The picture goes to standard output. Its panels share the
time axis: azimuth, elevation, distance, mask angle, switches, per-ear level
and the interaural level difference (left minus right)."""

import json
import signal
import sys

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt  # noqa: E402
    import numpy as np  # noqa: E402
except ImportError as missing:
    # One line for velto-render's user, who keeps the audio, not a traceback.
    sys.exit("plot_render.py: %s: --plot needs matplotlib and numpy (Debian: python3-matplotlib)" % missing)

SMOOTHING_S = 0.1        # level window
LEVEL_FLOOR_DB = -90.0   # shown as silence
ILD_GATE_DB = -60.0      # no ILD where both ears are quieter than this
ACTIVE_HOLD_S = 0.3      # a source counts as sounding this long around each sound
MAX_POINTS = 3000        # per line: a picture 1200 pixels wide shows no more
LEGEND_MAX = 16          # more sources than this get no legend
SWITCHES = ((1, "reverb"), (2, "blur"), (4, "air absorption"))
# The ears are black and grey, so the sources' palettes leave the greys out.
LEFT_EAR_COLOUR = "black"
RIGHT_EAR_COLOUR = "#8c8c8c"
GREYS = {"tab10": (7,), "tab20": (14, 15)}
SIDE_BY_SIDE_PT = 2.2   # lines of equal values drawn this far apart (wider than a line)
FORMATS = ("png", "svg", "pdf")
# Dates in the metadata would make two drawings of one render differ.
METADATA = {"png": {}, "svg": {"Date": None}, "pdf": {"CreationDate": None}}


class TraceError(Exception):
    pass


def read_trace(stream):
    """The header and the per-block arrays, checked against the sizes the header gives."""
    raw = stream.read()
    line, newline, body = raw.partition(b"\n")
    if not newline:
        raise TraceError("no trace header on standard input")
    header = json.loads(line)
    blocks = int(header["blocks"])
    offset = 0

    def take_bytes(count):
        nonlocal offset
        if offset + count > len(body):
            raise TraceError("the trace ends early")
        chunk = body[offset:offset + count]
        offset += count
        return chunk

    def take(dtype):
        return np.frombuffer(take_bytes(blocks * np.dtype(dtype).itemsize), dtype=dtype)

    title = take_bytes(int(header["title_bytes"]))
    names = [take_bytes(int(n)) for n in header["name_bytes"]]
    sources = []
    for name in names:
        sources.append({"name": name, "azimuth": take("<f4"), "elevation": take("<f4"),
                        "distance": take("<f4"), "mask_angle": take("<f4"), "active": take("u1"),
                        "switches": take("u1")})
    left = take("<f4")
    right = take("<f4")
    if offset != len(body):
        raise TraceError("the trace is longer than its header says")
    if header["format"] not in FORMATS:
        raise TraceError("unknown picture format %r" % header["format"])
    return header, title, sources, left, right


def text(raw):
    """Bytes as matplotlib shows them: file names need not be UTF-8, and '$' would start mathtext."""
    shown = raw.decode("utf-8", "backslashreplace").replace("$", r"\$")
    return " " + shown if shown.startswith("_") else shown  # legends drop labels starting with '_'


def shown_azimuth(azimuth):
    """Azimuth in (-180, 180], left positive; NaN where a trajectory wraps round behind."""
    a = 180.0 - np.mod(180.0 - np.asarray(azimuth, dtype=float), 360.0)
    jumps = np.abs(np.diff(a)) > 180.0
    a[1:][jumps] = np.nan
    return a


def folded_mask_angle(angle):
    """The angle the module's mask uses: |angle| folded into [0, 180], 180 flat."""
    a = np.mod(np.abs(np.asarray(angle, dtype=float)), 360.0)
    return np.where(a > 180.0, 360.0 - a, a)


def held(active, block_s):
    """Activity held for ACTIVE_HOLD_S, so that speech pauses and click trains read as one."""
    width = max(1, int(round(ACTIVE_HOLD_S / block_s)))
    a = np.asarray(active, dtype=float)
    return np.convolve(a, np.ones(width))[:len(a)] > 0.0


def smoothed_db(power, block_s):
    power = np.asarray(power, dtype=float)
    width = max(1, int(round(SMOOTHING_S / block_s)))
    mean = np.convolve(power, np.ones(width) / width, mode="same")
    with np.errstate(divide="ignore"):
        db = 10.0 * np.log10(mean)
    return np.maximum(db, LEVEL_FLOOR_DB)


def decimated(values, step, reduce=None):
    """Every step-th value, or reduce (np.max, np.mean) over each run of step values."""
    values = np.asarray(values)
    if step == 1:
        return values
    if reduce is None:
        return values[::step]
    count = -(-len(values) // step)
    padded = np.concatenate([values, np.repeat(values[-1:], count * step - len(values))])
    return reduce(padded.reshape(count, step), axis=1)


def colours_for(count):
    name = "tab10" if count <= 10 - len(GREYS["tab10"]) else "tab20"
    palette = [c for i, c in enumerate(plt.get_cmap(name).colors) if i not in GREYS[name]]
    return [palette[i % len(palette)] for i in range(count)]


def side_by_side(fig, ax, lines):
    """Moves apart, at each time, the lines of ax that would lie on top of
    each other there (two talkers at one distance, every mask angle at 180):
    each run of lines closer than a line's width is spread SIDE_BY_SIDE_PT
    apart around its value, in source order from the top; a line alone stays
    exactly where it is. Done in display space once the layout is final, so
    it holds on a log axis too. Beyond the legend's 16 sources lines are thin
    and stay put."""
    if not 1 < len(lines) <= LEGEND_MAX:
        return
    step_px = SIDE_BY_SIDE_PT * fig.dpi / 72.0
    t = lines[0].get_xdata()
    xy = [ax.transData.transform(np.column_stack([t, line.get_ydata()])) for line in lines]
    y = np.array([p[:, 1] for p in xy])  # lines x times, display pixels
    moved = y.copy()
    for k in range(y.shape[1]):
        shown = [i for i in range(len(lines)) if np.isfinite(y[i, k])]
        shown.sort(key=lambda i: (-y[i, k], i))
        run = []
        for i in shown + [None]:
            if i is not None and run and y[run[-1], k] - y[i, k] < step_px / 2.0:
                run.append(i)
                continue
            centre = float(np.mean(y[run, k])) if run else 0.0
            for j, r in enumerate(sorted(run)):
                moved[r, k] = centre + ((len(run) - 1) / 2.0 - j) * step_px
            run = [i] if i is not None else []
    inverse = ax.transData.inverted()
    for line, p, row in zip(lines, xy, moved):
        line.set_ydata(inverse.transform(np.column_stack([p[:, 0], row]))[:, 1])


def draw(header, title, sources, left_power, right_power):
    block_s = float(header["block_seconds"])
    blocks = len(left_power)
    step = max(1, -(-blocks // MAX_POINTS))
    t = float(header.get("first_block_time_s", 0.0)) + np.arange(0, blocks, step) * block_s
    left_db = decimated(smoothed_db(left_power, block_s), step)
    right_db = decimated(smoothed_db(right_power, block_s), step)

    n = len(sources)
    colours = colours_for(n)
    thick = float(np.clip(40.0 / max(n, 1), 1.0, 2.6))  # while sounding
    thin = 0.5 if n > 16 else 0.8
    with_legend = 0 < n <= LEGEND_MAX

    fig, (ax_az, ax_el, ax_dist, ax_mask, ax_sw, ax_level, ax_ild) = plt.subplots(
        7, 1, figsize=(12, 15.5), sharex=True,
        gridspec_kw={"height_ratios": [1.6, 0.8, 0.8, 0.7, 0.9, 1.0, 0.9]})
    fig.suptitle(text(title) or "velto-render", fontsize=13)

    spread = {ax_az: [], ax_el: [], ax_dist: [], ax_mask: []}
    for i, source in enumerate(sources):
        colour = colours[i]
        active = decimated(held(source["active"], block_s), step, np.max)
        az = shown_azimuth(decimated(source["azimuth"], step))
        el = decimated(source["elevation"], step).astype(float)
        label = text(source["name"]) or "source %d" % (i + 1)
        # The faint whole trajectories stay exact; the thick sounding parts,
        # distances and mask angles are moved apart where they coincide.
        ax_az.plot(t, az, color=colour, linewidth=thin, alpha=0.45)
        spread[ax_az] += ax_az.plot(t, np.where(active, az, np.nan), color=colour, linewidth=thick, label=label)
        ax_el.plot(t, el, color=colour, linewidth=thin, alpha=0.45)
        spread[ax_el] += ax_el.plot(t, np.where(active, el, np.nan), color=colour, linewidth=thick)
        steady = min(thick, 2.0) if n <= LEGEND_MAX else thin + 0.6
        spread[ax_dist] += ax_dist.plot(t, decimated(source["distance"], step), color=colour, linewidth=steady)
        spread[ax_mask] += ax_mask.plot(t, folded_mask_angle(decimated(source["mask_angle"], step)),
                                        color=colour, linewidth=steady)

        # One thin row per source in each switch's lane, drawn where the switch is on.
        switches = decimated(source["switches"], step, np.bitwise_or.reduce)
        row = 0.1 + 0.8 * (n - i - 0.5) / n
        for lane, (bit, _) in enumerate(reversed(SWITCHES)):
            on = (switches & bit) != 0
            ax_sw.plot(t, np.where(on, lane + row, np.nan), color=colour,
                       linewidth=float(np.clip(24.0 / n, 0.6, 5.0)), solid_capstyle="butt")

    ax_az.set_ylabel("azimuth (°)")
    ax_az.set_ylim(-185, 185)
    ax_az.set_yticks([-180, -90, 0, 90, 180])
    ax_az.set_yticklabels(["-180 behind", "-90 right", "0 front", "90 left", "180 behind"])
    ax_el.set_ylabel("elevation (°)")
    ax_el.set_ylim(-95, 95)
    ax_el.set_yticks([-90, -45, 0, 45, 90])
    ax_el.set_yticklabels(["-90 below", "-45", "0", "45", "90 above"])
    ax_dist.set_ylabel("distance (m)")
    top = max((float(np.max(s["distance"])) for s in sources if len(s["distance"])), default=1.0)
    if top > 20.0:
        ax_dist.set_yscale("log")
        ax_dist.set_ylim(0.8, top * 1.5)
    else:
        ax_dist.set_ylim(0, max(1.2, top * 1.15))
    ax_mask.set_ylabel("mask angle (°)")
    ax_mask.set_ylim(-14, 194)  # room for four coinciding lines side by side at 0 or 180
    ax_mask.set_yticks([0, 90, 180])
    ax_mask.set_yticklabels(["0 deepest", "90", "180 flat"])
    ax_mask.grid(True, alpha=0.3)
    ax_sw.set_ylim(0, len(SWITCHES))
    ax_sw.set_yticks([lane + 0.5 for lane in range(len(SWITCHES))])
    ax_sw.set_yticklabels([name for _, name in reversed(SWITCHES)])
    ax_sw.set_ylabel("switches on")
    for lane in range(1, len(SWITCHES)):
        ax_sw.axhline(lane, color="grey", linewidth=0.6)
    for ax in (ax_az, ax_el, ax_dist):
        ax.grid(True, alpha=0.3)
    ax_sw.grid(True, axis="x", alpha=0.3)

    ax_level.plot(t, left_db, color=LEFT_EAR_COLOUR, linewidth=1.2, label="left ear")
    ax_level.plot(t, right_db, color=RIGHT_EAR_COLOUR, linewidth=1.2, label="right ear")
    window_s = max(1, int(round(SMOOTHING_S / block_s))) * block_s
    window = "%d ms" % round(window_s * 1000) if window_s < 1.0 else "%.3g s" % window_s
    ax_level.set_ylabel("level (dBFS, %s)" % window)
    peak = float(np.max(np.maximum(left_db, right_db))) if len(t) else LEVEL_FLOOR_DB
    ax_level.set_ylim(LEVEL_FLOOR_DB, max(0.0, peak + 3.0))
    ax_level.grid(True, alpha=0.3)
    ax_level.legend(loc="lower right", fontsize=8)

    loud = np.maximum(left_db, right_db) > ILD_GATE_DB
    ild = np.where(loud, left_db - right_db, np.nan)
    ax_ild.axhline(0.0, color="black", linewidth=0.8)
    ax_ild.plot(t, ild, color=LEFT_EAR_COLOUR, linewidth=1.2)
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
        ax_ild.set_xlim(t[0], t[-1] + block_s * step)

    right_edge = 0.8 if with_legend else 1.0
    fig.tight_layout(rect=(0, 0, right_edge, 0.97))
    for ax, lines in spread.items():
        side_by_side(fig, ax, lines)
    if with_legend:
        handles, labels = ax_az.get_legend_handles_labels()
        fig.legend(handles, labels, loc="upper left", bbox_to_anchor=(right_edge, 0.95), fontsize=9,
                   frameon=False, title="sources\n(thick while sounding;\nequal values side by side)", title_fontsize=9)
    elif n > LEGEND_MAX:
        ax_az.set_title("%d sources (thick while sounding; colours repeat, no legend)" % n, fontsize=9)
    return fig


def main():
    # Interrupted with velto-render: end quietly, without a traceback.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    if len(sys.argv) != 1 or sys.stdin.isatty():
        sys.exit(__doc__)
    try:
        header, title, sources, left, right = read_trace(sys.stdin.buffer)
    except (TraceError, ValueError, KeyError, TypeError) as e:
        sys.exit("plot_render.py: bad trace: %s" % e)
    fig = draw(header, title, sources, left, right)
    fmt = header["format"]
    fig.savefig(sys.stdout.buffer, format=fmt, dpi=100, metadata=METADATA[fmt])
    sys.stdout.buffer.flush()


if __name__ == "__main__":
    main()
