#!/usr/bin/python3
"""Writes the SOFA sets the HRIR table tests read, into the folder given.

The head is the spherical-head model of Brown and Duda (1998): a rigid
sphere of radius 8.75 cm whose ears sit at +-90 degrees azimuth. Each ear
hears the source delayed by Woodworth's path around the sphere,
-(a/c) cos(theta) while the ear sees the source (theta < 90 degrees) and
(a/c)(theta - 90 degrees) beyond, theta the angle between the ear's axis and
the source, and through the sphere's head shadow, one pole and one zero:
(1 + i alpha w / 2 w0) / (1 + i w / 2 w0), w0 = c / a, alpha(theta) =
(1 + alpha_min / 2) + (1 - alpha_min / 2) cos(pi theta / theta_min) with
alpha_min = 0.1, theta_min = 150 degrees: +6 dB at high frequencies for an
ear facing the source, -11 dB for one turned away. At 90 degrees the two
ears' delays differ by (a/c)(pi/2 + 1) = 0.656 ms.

Good sets: two rates (44.1 kHz with 256 taps, 96 kHz with 512), a 10-degree
grid without the poles, an upper hemisphere; positions spherical or
Cartesian. Bad sets: one per fault the builder names.

usage: make_sofa_sets.py <folder>
"""
import math
import os
import sys

import numpy as np
import netCDF4

RADIUS_M = 0.0875
SPEED_M_S = 343.0
ALPHA_MIN = 0.1
THETA_MIN = math.radians(150.0)
BULK_DELAY_S = 0.001  # keeps the earliest ear causal


def ear_response(theta, rate, taps):
    """One ear's impulse response for the angle theta (radians) between its axis and the source."""
    size = 4096
    w = 2.0 * math.pi * np.fft.rfftfreq(size, 1.0 / rate)
    w0 = SPEED_M_S / RADIUS_M
    alpha = (1.0 + ALPHA_MIN / 2.0) + (1.0 - ALPHA_MIN / 2.0) * math.cos(theta / THETA_MIN * math.pi)
    shadow = (1.0 + 1j * alpha * w / (2.0 * w0)) / (1.0 + 1j * w / (2.0 * w0))
    if theta < math.pi / 2.0:
        delay = -RADIUS_M / SPEED_M_S * math.cos(theta)
    else:
        delay = RADIUS_M / SPEED_M_S * (theta - math.pi / 2.0)
    h = np.fft.irfft(shadow * np.exp(-1j * w * (delay + BULK_DELAY_S)), size)[:taps]
    fade = max(8, taps // 8)
    h[taps - fade:] *= 0.5 * (1.0 + np.cos(np.pi * (np.arange(fade) + 1) / (fade + 1)))
    return h


def pair(azimuth_deg, elevation_deg, rate, taps):
    az, el = math.radians(azimuth_deg), math.radians(elevation_deg)
    u = np.array([math.cos(el) * math.cos(az), math.cos(el) * math.sin(az), math.sin(el)])
    out = []
    for side in (1.0, -1.0):  # left ear on +y, right ear on -y
        theta = math.acos(max(-1.0, min(1.0, side * u[1])))
        out.append(ear_response(theta, rate, taps))
    return np.array(out)


def grid(azimuth_step, elevations, poles):
    directions = []
    for el in elevations:
        if abs(el) == 90:
            if poles:
                directions.append((0.0, float(el)))
            continue
        for az in np.arange(0.0, 360.0, azimuth_step):
            directions.append((float(az), float(el)))
    return directions


def write(path, directions, rate, taps, cartesian=False, conventions="SimpleFreeFieldHRIR", receivers=2,
          data=True, nan=False, delays=False, stated_rate=None):
    ds = netCDF4.Dataset(path, "w", format="NETCDF4")
    attributes = {
        "Conventions": "SOFA", "Version": "1.0", "SOFAConventions": conventions, "SOFAConventionsVersion": "1.0",
        "APIName": "velto tests", "APIVersion": "1.0", "DataType": "FIR", "RoomType": "free field",
        "Title": "spherical head model", "DateCreated": "2024-01-01 00:00:00", "DateModified": "2024-01-01 00:00:00",
        "AuthorContact": "-", "Organization": "-", "License": "CC0", "ListenerShortName": "sphere",
    }
    for key, value in attributes.items():
        ds.setncattr(key, value)
    m = len(directions)
    for name, size in (("I", 1), ("C", 3), ("R", receivers), ("E", 1), ("N", taps), ("M", m)):
        ds.createDimension(name, size)

    def variable(name, dims, values, **extra):
        v = ds.createVariable(name, "f8", dims)
        v[:] = values
        for key, value in extra.items():
            v.setncattr(key, value)

    variable("ListenerPosition", ("I", "C"), np.zeros((1, 3)), Type="cartesian", Units="metre")
    ears = np.zeros((receivers, 3, 1))
    ears[0, 1, 0], ears[1, 1, 0] = RADIUS_M, -RADIUS_M
    variable("ReceiverPosition", ("R", "C", "I"), ears, Type="cartesian", Units="metre")
    positions = np.array([[az, el, 1.2] for az, el in directions])
    if cartesian:
        a, e, r = np.radians(positions[:, 0]), np.radians(positions[:, 1]), positions[:, 2]
        positions = np.stack([r * np.cos(e) * np.cos(a), r * np.cos(e) * np.sin(a), r * np.sin(e)], axis=1)
        variable("SourcePosition", ("M", "C"), positions, Type="cartesian", Units="metre")
    else:
        variable("SourcePosition", ("M", "C"), positions, Type="spherical", Units="degree, degree, metre")
    variable("EmitterPosition", ("E", "C", "I"), np.zeros((1, 3, 1)), Type="cartesian", Units="metre")
    variable("ListenerUp", ("I", "C"), np.array([[0.0, 0.0, 1.0]]), Type="cartesian", Units="metre")
    variable("ListenerView", ("I", "C"), np.array([[1.0, 0.0, 0.0]]), Type="cartesian", Units="metre")
    if data:
        ir = np.zeros((m, receivers, taps))
        for i, (az, el) in enumerate(directions):
            p = pair(az, el, rate, taps)
            ir[i, 0], ir[i, 1] = p[0], p[1]
            for extra in range(2, receivers):
                ir[i, extra] = p[1]
        if nan:
            ir[m // 2, 1, taps // 3] = np.nan
        variable("Data.IR", ("M", "R", "N"), ir)
    variable("Data.SamplingRate", ("I",), np.array([float(rate if stated_rate is None else stated_rate)]), Units="hertz")
    variable("Data.Delay", ("I", "R"), np.full((1, receivers), 3.0 if delays else 0.0))
    ds.close()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    full = grid(5.0, range(-90, 91, 10), poles=True)
    coarse = grid(10.0, range(-80, 81, 10), poles=False)
    upper = grid(10.0, range(0, 91, 10), poles=True)
    # The sets that must build.
    write(at("sphere-44k1.sofa"), full, 44100, 256)
    write(at("sphere-96k.sofa"), full, 96000, 512, cartesian=True)
    write(at("coarse-10deg.sofa"), coarse, 48000, 256)
    write(at("upper-hemisphere.sofa"), upper, 48000, 256)
    # The sets that must be refused, one fault each.
    with open(at("not-hdf5.sofa"), "w") as f:
        f.write("azimuth,elevation,left,right\n0,0,1,1\n")
    open(at("empty.sofa"), "w").close()
    with open(at("coarse-10deg.sofa"), "rb") as f:
        whole = f.read()
    with open(at("truncated.sofa"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    write(at("general-fir.sofa"), coarse, 48000, 64, conventions="GeneralFIR")
    write(at("no-data.sofa"), coarse, 48000, 64, data=False)
    write(at("nan-taps.sofa"), coarse, 48000, 64, nan=True)
    write(at("three-receivers.sofa"), coarse, 48000, 64, receivers=3)
    write(at("zero-rate.sofa"), coarse, 48000, 64, stated_rate=0)
    write(at("octahedron.sofa"), [(0.0, 0.0), (90.0, 0.0), (180.0, 0.0), (270.0, 0.0), (0.0, 90.0), (0.0, -90.0)],
          48000, 64)
    write(at("above-horizon.sofa"), grid(10.0, range(20, 91, 10), poles=True), 48000, 64)
    write(at("separate-delays.sofa"), coarse, 48000, 64, delays=True)
    # 2 GiB of nothing: a sparse file that takes no space, refused by its size.
    with open(at("two-gigabytes.sofa"), "wb") as f:
        f.truncate(2 << 30)


main()
