#!/usr/bin/env python3
"""Draws the README's pictures of the built-in data from velto-figures' JSON.

usage: velto-figures | /usr/bin/python3 plot_figures.py OUTPUT_FOLDER

hrir.png       interaural time and level difference of the built-in HRIR set
               over azimuth on the horizontal plane

Azimuths are drawn as velto-render's pictures draw them: -180 to 180, left
positive (90 left, -90 right, +-180 behind); frequencies in Hz and kHz.
hrir_level_error.png
               how far the set's octave-band level differences stray from the
               measurement at every measured direction, a filter common to
               both ears taken out
equaliser.png  magnitude responses of the direction equaliser in each zone"""

import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402
import numpy as np  # noqa: E402

UPSAMPLE = 16  # interaural delay resolution: 1/16 sample
AZIMUTH_TICKS = [-180, -135, -90, -45, 0, 45, 90, 135, 180]
AZIMUTH_LABELS = ["-180\nbehind", "-135", "-90\nright", "-45", "0\nfront", "45", "90\nleft", "135", "180\nbehind"]
AZIMUTH_AXIS = "azimuth (°), left positive"
FREQUENCY_TICKS_HZ = [100, 200, 500, 1000, 2000, 5000, 10000, 20000]


def left_positive(azimuth):
    """The module's azimuth (0 ahead, 90 left, 270 right) in (-180, 180]."""
    a = np.mod(np.asarray(azimuth, dtype=float), 360.0)
    return np.where(a > 180.0, a - 360.0, a)


def azimuth_axis(ax):
    ax.set_xticks(AZIMUTH_TICKS)
    ax.set_xticklabels(AZIMUTH_LABELS)
    ax.set_xlabel(AZIMUTH_AXIS)


def hz_label(f, _=None):
    return "%g kHz" % (f / 1000.0) if f >= 1000 else "%g Hz" % f


def frequency_axis(ax, top_hz):
    ax.set_xscale("log")
    ax.set_xlim(FREQUENCY_TICKS_HZ[0], top_hz)
    ax.set_xticks(FREQUENCY_TICKS_HZ)
    ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(hz_label))
    ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())


def interaural_delay_us(left, right, rate):
    """Lag of the cross-correlation peak, positive when the left ear leads."""
    n = 1 << int(np.ceil(np.log2(len(left) * 2)))
    spectrum = np.fft.rfft(right, n) * np.conj(np.fft.rfft(left, n))
    xcorr = np.fft.irfft(spectrum, n * UPSAMPLE) * UPSAMPLE
    lag = int(np.argmax(xcorr))
    if lag > n * UPSAMPLE // 2:
        lag -= n * UPSAMPLE
    return 1e6 * lag / (UPSAMPLE * rate)


def hrir_figure(data, path):
    rate = data["sample_rate"]
    az = left_positive([r["azimuth"] for r in data["hrir"]])
    left = [np.asarray(r["left"]) for r in data["hrir"]]
    right = [np.asarray(r["right"]) for r in data["hrir"]]
    itd = np.array([interaural_delay_us(l, r, rate) for l, r in zip(left, right)])
    ild = np.array([10 * np.log10(np.sum(l ** 2) / np.sum(r ** 2)) for l, r in zip(left, right)])
    # Behind once on each edge, so both ends of the curve meet the frame.
    behind = np.flatnonzero(az == 180.0)
    az = np.concatenate([az, -az[behind]])
    itd = np.concatenate([itd, itd[behind]])
    ild = np.concatenate([ild, ild[behind]])
    order = np.argsort(az, kind="stable")
    az, itd, ild = az[order], itd[order], ild[order]

    fig, (ax_t, ax_l) = plt.subplots(2, 1, figsize=(10, 6.5), sharex=True)
    fig.suptitle("Built-in HRIR set, horizontal plane (elevation 0°)", fontsize=13)
    ax_t.plot(az, itd, color="tab:blue")
    ax_t.set_ylabel("interaural delay (µs)\nleft ear leading > 0")
    ax_l.plot(az, ild, color="tab:red")
    ax_l.set_ylabel("interaural level (dB)\nleft louder > 0")
    for ax in (ax_t, ax_l):
        ax.axhline(0, color="black", linewidth=0.8)
        ax.grid(True, alpha=0.3)
    azimuth_axis(ax_l)
    ax_l.set_xlim(-180, 180)
    fig.tight_layout()
    fig.savefig(path, dpi=100)


BAND_CENTRES_HZ = (500, 1000, 2000, 4000, 8000)
FFT_SIZE = 2048


def band_level_differences(left, right, common, rate):
    """Octave-band level difference (dB, left over right) of a pair whose
    per-bin split between the ears is weighted by the power spectrum common:
    a filter common to both ears changes no bin's split, so two pairs
    compared under one common differ only in what such a filter cannot
    change."""
    pl = np.abs(np.fft.rfft(left, FFT_SIZE)[1:FFT_SIZE // 2]) ** 2
    pr = np.abs(np.fft.rfft(right, FFT_SIZE)[1:FFT_SIZE // 2]) ** 2
    f = np.arange(1, FFT_SIZE // 2) * rate / FFT_SIZE
    both = np.maximum(pl + pr, 1e-30)
    out = []
    for centre in BAND_CENTRES_HZ:
        band = (f >= centre / np.sqrt(2)) & (f < centre * np.sqrt(2))
        out.append(10 * np.log10(np.sum((common * pl / both)[band]) / np.sum((common * pr / both)[band])))
    return np.array(out)


def level_error_figure(data, path):
    rate = data["sample_rate"]
    az, el, error = [], [], []
    for m in data["measured"]:
        left, right = np.asarray(m["left"]), np.asarray(m["right"])
        common = (np.abs(np.fft.rfft(left, FFT_SIZE)[1:FFT_SIZE // 2]) ** 2
                  + np.abs(np.fft.rfft(right, FFT_SIZE)[1:FFT_SIZE // 2]) ** 2)
        measured = band_level_differences(left, right, common, rate)
        stored = band_level_differences(np.asarray(m["table_left"]), np.asarray(m["table_right"]), common, rate)
        az.append(m["azimuth"])
        el.append(m["elevation"])
        error.append(np.abs(stored - measured))
    az, el, error = left_positive(az), np.array(el), np.array(error)
    behind = np.flatnonzero(az == 180.0)  # drawn on both edges, counted once
    shown_az, shown_el = np.concatenate([az, -az[behind]]), np.concatenate([el, el[behind]])

    fig, axes = plt.subplots(2, 1, figsize=(10, 7.5), sharex=True)
    fig.suptitle("Built-in HRIR set against the measurement at its %d measured directions:\n"
                 "octave-band level-difference error, a filter common to both ears taken out" % len(az), fontsize=12)
    panels = ((error[:, BAND_CENTRES_HZ.index(4000)], "4 kHz octave"),
              (error.max(axis=1), "largest of the 500 Hz-8 kHz octaves"))
    for ax, (e, what) in zip(axes, panels):
        dots = ax.scatter(shown_az, shown_el, c=np.concatenate([e, e[behind]]), cmap="viridis", vmin=0, vmax=1.5, s=18)
        ax.set_title("%s: mean %.2f dB, max %.2f dB" % (what, e.mean(), e.max()), fontsize=10)
        ax.set_ylabel("elevation (°)")
        ax.set_ylim(-45, 92)
        ax.grid(True, alpha=0.3)
        fig.colorbar(dots, ax=ax, label="|error| (dB)", extend="max")
    azimuth_axis(axes[1])
    axes[1].set_xlim(-184, 184)
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def equaliser_figure(data, path):
    rate = data["sample_rate"]
    zones = ["front", "rear", "below", "above"]
    fig, axes = plt.subplots(2, 2, figsize=(11, 7), sharex=True, sharey=True)
    fig.suptitle("Direction equaliser: magnitude response per zone (azimuth left positive, elevation)", fontsize=13)
    for ax, zone in zip(axes.flat, zones):
        for entry in (e for e in data["equaliser"] if e["zone"] == zone):
            h = np.asarray(entry["response"])
            magnitude = np.abs(np.fft.rfft(h))
            f = np.fft.rfftfreq(len(h), 1.0 / rate)
            ax.plot(f[1:], 20 * np.log10(np.maximum(magnitude[1:], 1e-9)), label=entry["label"])
        ax.set_title(zone)
        ax.axhline(0, color="black", linewidth=0.8)
        ax.grid(True, which="both", alpha=0.3)
        frequency_axis(ax, rate / 2)
        ax.legend(fontsize=8, loc="lower left")
    for ax in axes[1]:
        ax.set_xlabel("frequency")
    for ax in axes[:, 0]:
        ax.set_ylabel("gain (dB)")
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main(folder):
    data = json.load(sys.stdin)
    os.makedirs(folder, exist_ok=True)
    hrir_figure(data, os.path.join(folder, "hrir.png"))
    level_error_figure(data, os.path.join(folder, "hrir_level_error.png"))
    equaliser_figure(data, os.path.join(folder, "equaliser.png"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
