"""The Python module velto through a real python3, imported from the build tree.

Environment: PYTHONPATH holds the build tree's module; VELTO_RENDER and
VELTO_MODULE name velto-render and the module it loads, VELTO_README the
README whose Python example runs as it stands, VELTO_AWK_BLOCKS the script
that writes out the README's marked blocks.
"""
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

import velto

RATES = (44100, 48000, 96000)  # the rates these tests render at
ALL_RATES = (8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000)
# The session's whole delay at each rate, as the LV2 plug-in reports it and
# the README's latency table lists it.
LATENCY_FRAMES = {44100: 2852, 48000: 1056, 96000: 5753}
# The engine's own direct-path delay (576 frames at 48 kHz) in host frames.
DIRECT_DELAY_FRAMES = {44100: 529, 48000: 576, 96000: 1152}
# Call lengths no block size divides: single frames, primes, one frame short
# of and beyond the engine's 480, empty calls, one long call.
ODD_CALLS = (1, 7, 479, 0, 1023, 3, 481, 4096, 0, 13)


def noise(frames, seed, level=0.3):
    return np.random.default_rng(seed).uniform(-level, level, frames).astype(np.float32)


def ild_db(stereo):
    left, right = stereo[:, 0].astype(np.float64), stereo[:, 1].astype(np.float64)
    return 10.0 * math.log10(np.sum(left * left) / np.sum(right * right))


def in_odd_calls(session, mono):
    """session's output for mono fed in ODD_CALLS lengths, over and over, then drained."""
    parts, at, call = [], 0, 0
    while at < len(mono):
        n = ODD_CALLS[call % len(ODD_CALLS)]
        parts.append(session.process(mono[at:at + n]))
        at += n
        call += 1
    parts.append(session.drain())
    return np.concatenate(parts)


def write_pcm16_wav(path, samples, rate):
    """A mono 16-bit WAV whose samples read back as exactly samples (multiples of 1/32768)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(samples * 32768.0).astype("<i2").tobytes())


def read_float_wav(path):
    """The (n, 2) float32 samples of velto-render's float WAV (format 3, or extensible)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, channels = 12, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            _, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            assert bits == 32, bits
        if chunk == b"data":
            return np.frombuffer(body, dtype="<f4").reshape(-1, channels)
        at += 8 + size + (size & 1)
    raise AssertionError(f"{path}: no data chunk")


class TheModule(unittest.TestCase):
    def test_is_the_build_trees(self):
        build = os.environ["PYTHONPATH"].split(os.pathsep)[0]
        self.assertEqual(os.path.dirname(os.path.realpath(velto.__file__)), os.path.realpath(build))

    def test_lists_its_controls_with_the_host_halfs_defaults(self):
        defaults = {c["name"]: c["default"] for c in velto.controls}
        self.assertEqual(defaults, {
            "azimuth": 0.0, "elevation": 0.0, "distance": 1.0, "mask_angle": 180.0, "reverb_gain": 1.0,
            "listener_yaw": 0.0, "listener_pitch": 0.0, "listener_roll": 0.0, "reverb": False, "blur": False,
            "air_absorption": True})
        session = velto.Session(48000)
        for name, value in defaults.items():
            self.assertEqual(getattr(session, name), value, name)
        self.assertEqual(velto.RATES, ALL_RATES)
        for name in defaults:
            self.assertIn(name, velto.render.__doc__)
            self.assertIn(name, velto.Session.__doc__)


class Render(unittest.TestCase):
    def test_a_noise_burst_at_azimuth_90_is_louder_on_the_left_at_every_rate(self):
        for rate in RATES:
            with self.subTest(rate=rate):
                burst = noise(rate // 2, 31)
                out = velto.render(burst, rate, azimuth=90)
                self.assertEqual(out.dtype, np.float32)
                self.assertTrue(out.flags["C_CONTIGUOUS"])
                ring_out = velto.Session(rate).ring_out_frames - LATENCY_FRAMES[rate]
                self.assertEqual(out.shape, (len(burst) + ring_out, 2))
                self.assertTrue(np.all(np.isfinite(out)))
                # The engine's table at 90 degrees: about 14.5 dB (the LV2 plug-in's figure).
                self.assertGreater(ild_db(out), 12.0)
                self.assertLess(ild_db(out), 16.0)
                mirrored = velto.render(burst, rate, azimuth=270)
                self.assertLess(ild_db(mirrored), -12.0)

    def test_at_48_khz_the_output_is_velto_renders_sample_for_sample(self):
        # velto-render stops at the longest tail its settings have; beyond
        # it the render holds silence only.
        cases = [
            ({}, []),
            ({"azimuth": 90}, ["--azimuth", "90"]),
            ({"azimuth": 90, "trim_latency": True}, ["--azimuth", "90", "--trim-latency"]),
            ({"azimuth": 300, "distance": 6, "reverb": True, "reverb_gain": 0.7},
             ["--azimuth", "300", "--distance", "6", "--reverb", "0.7"]),
            ({"azimuth": 45, "elevation": 30, "distance": 3, "mask_angle": 90, "blur": True, "air_absorption": False},
             ["--azimuth", "45", "--elevation", "30", "--distance", "3", "--mask-angle", "90", "--blur",
              "--no-air-absorption"]),
        ]
        talker = np.round(noise(48000 + 123, 7) * 32768.0) / 32768.0
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "talker.wav")
            write_pcm16_wav(source, talker, 48000)
            for keywords, options in cases:
                with self.subTest(keywords=keywords):
                    target = os.path.join(scratch, "out.wav")
                    subprocess.run([os.environ["VELTO_RENDER"], "-q", "--module", os.environ["VELTO_MODULE"],
                                    source, "-o", target] + options, check=True)
                    expected = read_float_wav(target)
                    out = velto.render(talker, 48000, **keywords)
                    self.assertGreaterEqual(len(out), len(expected))
                    np.testing.assert_array_equal(out[:len(expected)], expected)
                    self.assertLess(np.max(np.abs(out[len(expected):]), initial=0.0), 1e-6)

    def test_trim_latency_moves_the_output_by_the_direct_delay_and_aligns_a_click(self):
        for rate in RATES:
            with self.subTest(rate=rate):
                click = np.zeros(rate // 5, np.float32)
                click[1000] = 0.5
                kept = velto.render(click, rate, azimuth=90, air_absorption=False)
                trimmed = velto.render(click, rate, azimuth=90, air_absorption=False, trim_latency=True)
                self.assertEqual(kept.shape, trimmed.shape)
                delay = DIRECT_DELAY_FRAMES[rate]
                np.testing.assert_array_equal(kept[delay:], trimmed[:-delay])
                # The near ear peaks the head response's own onset after the
                # click: 2 to 5 frames at 48 kHz, and a frame for the resamplers.
                onset = int(np.argmax(np.abs(trimmed[:, 0]))) - 1000
                self.assertGreaterEqual(onset, 0)
                self.assertLessEqual(onset, 6 * rate / 48000 + 1)

    def test_without_the_tail_the_output_is_as_long_as_the_input(self):
        talker = noise(10000, 3)
        for rate in RATES:
            with self.subTest(rate=rate):
                whole = velto.render(talker, rate, azimuth=30, reverb=True)
                cut = velto.render(talker, rate, azimuth=30, reverb=True, tail=False)
                self.assertEqual(cut.shape, (len(talker), 2))
                np.testing.assert_array_equal(cut, whole[:len(talker)])
        self.assertEqual(velto.render(np.zeros(0, np.float32), 48000, tail=False).shape, (0, 2))


class Session(unittest.TestCase):
    def test_reports_the_plugins_latency_at_every_rate(self):
        for rate in RATES:
            session = velto.Session(rate)
            self.assertEqual(session.rate, rate)
            self.assertEqual(session.latency_frames, LATENCY_FRAMES[rate])
            self.assertGreater(session.ring_out_frames, session.latency_frames)

    def test_in_odd_call_lengths_gives_renders_output(self):
        talker = noise(30000, 11)
        settings = {"azimuth": 90, "distance": 2, "reverb": True, "reverb_gain": 0.5}
        for rate in RATES:
            with self.subTest(rate=rate):
                stream = in_odd_calls(velto.Session(rate, **settings), talker)
                self.assertEqual(len(stream), len(talker) + velto.Session(rate, **settings).ring_out_frames)
                out = velto.render(talker, rate, **settings)
                skip = LATENCY_FRAMES[rate] - DIRECT_DELAY_FRAMES[rate]
                np.testing.assert_array_equal(stream[skip:skip + len(out)], out)

    def test_a_property_set_between_calls_takes_effect_as_the_keyword_does(self):
        talker = noise(24000, 5)
        by_keyword = velto.Session(48000, azimuth=270, listener_yaw=-30, blur=True).process(talker)
        session = velto.Session(48000)
        session.azimuth, session.listener_yaw, session.blur = 270, -30, True
        self.assertEqual(repr(session), "velto.Session(48000, azimuth=270, listener_yaw=-30, blur=True)")
        np.testing.assert_array_equal(session.process(talker), by_keyword)
        self.assertLess(ild_db(by_keyword[LATENCY_FRAMES[48000]:]), -1.0)  # blurred, 60 degrees right
        session.reverb_gain = 0.3
        self.assertEqual(session.reverb_gain, 0.3)

    def test_renders_into_a_given_array_and_refuses_one_that_does_not_fit(self):
        talker = noise(1500, 2)
        out = np.full((1500, 2), np.nan, np.float32)
        session = velto.Session(44100, azimuth=60)
        self.assertIs(session.process(talker, out=out), out)
        np.testing.assert_array_equal(out, velto.Session(44100, azimuth=60).process(talker))
        for wrong in (np.zeros((1500, 2), np.float64), np.zeros((1499, 2), np.float32),
                      np.zeros((2, 1500), np.float32).T, np.zeros((1500, 3), np.float32)[:, :2]):
            with self.subTest(shape=wrong.shape, dtype=wrong.dtype, strides=wrong.strides):
                with self.assertRaisesRegex(ValueError, r"^out must be a writeable C-contiguous float32 array "
                                                        r"of shape \(1500, 2\)"):
                    session.process(talker, out=wrong)
        shared = np.zeros((1500, 2), np.float32)
        with self.assertRaisesRegex(ValueError, r"^out must not share memory with mono$"):
            session.process(shared.reshape(-1)[:1500], out=shared)
        frozen = np.zeros((1500, 2), np.float32)
        frozen.flags.writeable = False
        with self.assertRaises(ValueError):
            session.process(talker, out=frozen)


class Inputs(unittest.TestCase):
    def test_any_array_numpy_converts_renders_as_its_float32_copy(self):
        base = np.random.default_rng(9).uniform(-0.5, 0.5, 2 * 5000)
        strided = base.astype(np.float32)[::2]
        self.assertFalse(strided.flags["C_CONTIGUOUS"])
        expected = velto.render(np.ascontiguousarray(strided), 48000, azimuth=120)
        column = np.asfortranarray(np.stack([strided, strided], axis=1))[:, 0]
        for name, mono in (("strided float32", strided), ("float64", strided.astype(np.float64)),
                           ("Fortran-order column", column), ("list", strided.tolist())):
            with self.subTest(name):
                np.testing.assert_array_equal(velto.render(mono, 48000, azimuth=120), expected)
                np.testing.assert_array_equal(velto.Session(48000, azimuth=120).process(mono),
                                              velto.Session(48000, azimuth=120).process(strided.copy()))

    def test_more_than_one_dimension_is_refused_with_the_way_out(self):
        for mono in (np.zeros((100, 2), np.float32), np.zeros((100, 1), np.float32), np.float32(0.5)):
            with self.subTest(shape=np.shape(mono)):
                with self.assertRaisesRegex(ValueError, r"^mono must be one-dimensional, shape \(n,\).*mean\(axis=1\)"):
                    velto.render(mono, 48000)
                with self.assertRaisesRegex(ValueError, r"^mono must be one-dimensional"):
                    velto.Session(48000).process(mono)


class Errors(unittest.TestCase):
    def test_a_rate_the_plugin_refuses_raises_value_error_in_its_words(self):
        # The LV2 plug-in's refusal, "velto-spatial: sample rate R Hz is not
        # supported; run the host at 8000, ... or 192000 Hz", with the rate
        # as asked for, digit for digit.
        for rate, shown in ((22000, "22000"), (12000.0, "12000"), (44100.0000001, "44100.0000001"),
                            (48000.5, "48000.5"), (0, "0"), (-48000, "-48000"), (math.nan, "nan"),
                            (math.inf, "inf"), (1e300, "1e+300")):
            expected = (f"sample rate {shown} Hz is not supported; resample the signal to 8000, 11025, 16000, 22050, "
                        "24000, 32000, 44100, 48000, 88200, 96000, 176400 or 192000 Hz")
            with self.subTest(rate=rate):
                with self.assertRaises(ValueError) as raised:
                    velto.Session(rate)
                self.assertEqual(str(raised.exception), expected)
                with self.assertRaises(ValueError) as raised:
                    velto.render(np.zeros(480, np.float32), rate)
                self.assertEqual(str(raised.exception), expected)

    def test_a_control_outside_its_range_raises_value_error_in_velto_renders_words(self):
        cases = (("azimuth", 400, "azimuth = 400 is outside [-360, 360]"),
                 ("elevation", -90.5, "elevation = -90.5 is outside [-90, 90]"),
                 ("distance", 0, "distance = 0 is outside (0, 1000]"),
                 ("distance", math.inf, "distance must be a finite number"),
                 ("mask_angle", math.nan, "mask_angle must be a finite number"),
                 ("reverb_gain", 1.0000001, "reverb_gain = 1.0000001 is outside [0, 1]"),
                 ("listener_yaw", 181, "listener_yaw = 181 is outside [-180, 180]"),
                 ("reverb", 2, "reverb must be True or False"))
        for name, value, message in cases:
            with self.subTest(name=name, value=value):
                with self.assertRaises(ValueError) as raised:
                    velto.render(np.zeros(10, np.float32), 48000, **{name: value})
                self.assertEqual(str(raised.exception), message)
                session = velto.Session(48000)
                before = getattr(session, name)
                with self.assertRaises(ValueError) as raised:
                    setattr(session, name, value)
                self.assertEqual(str(raised.exception), message)
                self.assertEqual(getattr(session, name), before)

    def test_a_wrong_type_or_an_unknown_keyword_raises_type_error(self):
        with self.assertRaisesRegex(TypeError, r"^azimuth must be a number, not str$"):
            velto.render(np.zeros(10, np.float32), 48000, azimuth="90")
        with self.assertRaisesRegex(TypeError, r"^blur must be True or False, not float$"):
            velto.Session(48000, blur=0.5)
        with self.assertRaisesRegex(TypeError, r"^render\(\) got an unexpected keyword argument 'azimth'$"):
            velto.render(np.zeros(10, np.float32), 48000, azimth=90)
        with self.assertRaisesRegex(TypeError, r"^Session\(\) got an unexpected keyword argument 'gain_db'$"):
            velto.Session(48000, gain_db=3)
        session = velto.Session(48000, reverb=np.bool_(True), azimuth=np.float32(12.5), distance=np.int64(3))
        self.assertEqual((session.reverb, session.azimuth, session.distance), (True, 12.5, 3.0))


class Conference(unittest.TestCase):
    # Three talkers, each its own controls, under one head.
    TALKERS = ({"azimuth": 90, "distance": 2},
               {"azimuth": 250, "elevation": 20, "reverb": True, "reverb_gain": 0.5},
               {"azimuth": 10, "mask_angle": 60, "blur": True})
    HEAD = {"listener_yaw": 30, "listener_pitch": 15, "listener_roll": -10}

    def inputs(self, frames):
        return [np.round(noise(frames, 40 + k) * 32768.0) / 32768.0 for k in range(len(self.TALKERS))]

    def test_at_48_khz_the_mix_is_the_sum_of_sessions_bit_for_bit_through_a_leave(self):
        frames, leaves_at = 30000, 12345
        voices = self.inputs(frames)
        voices[0][leaves_at:] = 0.0  # what a removed talker hears from then on
        conference = velto.Conference(48000, 4, **self.HEAD)
        ids = [conference.add(**controls) for controls in self.TALKERS]
        parts, at, call = [], 0, 0
        while at < frames:
            n = min(ODD_CALLS[call % len(ODD_CALLS)], frames - at)
            if at < leaves_at < at + n:  # a call ends at the leave
                n = leaves_at - at
            parts.append(conference.process({t: v[at:at + n] for t, v in zip(ids, voices) if t in conference.talkers}))
            if at + n == leaves_at and ids[0] in conference.talkers:
                conference.remove(ids[0])
            at += n
            call += 1
        parts.append(conference.drain())
        mix = np.concatenate(parts)
        self.assertEqual(conference.talkers, tuple(ids[1:]))
        expected = np.zeros_like(mix)
        for controls, voice in zip(self.TALKERS, voices):
            session = velto.Session(48000, **controls, **self.HEAD)
            expected += np.concatenate([session.process(voice), session.process(np.zeros(len(mix) - frames, np.float32))])
        self.assertGreater(np.max(np.abs(mix)), 0.01)
        np.testing.assert_array_equal(mix, expected)

    def test_at_48_khz_the_mix_is_velto_renders_scene_one_block_later(self):
        # The session's block adapter is the conference's extra block: 1056
        # frames of delay against the module's 576.
        frames = 48000 + 123
        voices = self.inputs(frames)
        options = {"azimuth": "azimuth", "elevation": "elevation", "distance": "distance",
                   "mask_angle": "mask_angle", "reverb": "reverb", "reverb_gain": "reverb_gain", "blur": "blur"}
        conference = velto.Conference(48000, 3, **self.HEAD)
        ids = [conference.add(**controls) for controls in self.TALKERS]
        rows = np.zeros((3, frames), np.float32)
        for t, voice in zip(ids, voices):
            rows[t] = voice
        mix = np.concatenate([conference.process(rows), conference.drain()])
        with tempfile.TemporaryDirectory() as scratch:
            sources = []
            for k, (controls, voice) in enumerate(zip(self.TALKERS, voices)):
                path = os.path.join(scratch, f"talker{k}.wav")
                write_pcm16_wav(path, voice, 48000)
                keyframe = {"time": 0}
                keyframe.update({options[name]: value for name, value in controls.items()})
                sources.append({"file": path, "keyframes": [keyframe]})
            head = {key.removeprefix("listener_"): value for key, value in self.HEAD.items()}
            scene = os.path.join(scratch, "scene.json")
            with open(scene, "w") as f:
                json.dump({"listener": head, "sources": sources}, f)
            target = os.path.join(scratch, "out.wav")
            subprocess.run([os.environ["VELTO_RENDER"], "-q", "--module", os.environ["VELTO_MODULE"], "--scene", scene,
                            "-o", target], check=True)
            expected = read_float_wav(target)
        skip = conference.latency_frames - DIRECT_DELAY_FRAMES[48000]
        self.assertEqual(skip, 480)
        self.assertGreaterEqual(len(mix) - skip, len(expected))
        np.testing.assert_array_equal(mix[skip:skip + len(expected)], expected)
        self.assertLess(np.max(np.abs(mix[skip + len(expected):]), initial=0.0), 1e-6)

    def test_the_shared_room_and_every_rate_give_a_finite_mix_with_each_talker_on_its_side(self):
        for rate, shared in ((48000, True), (44100, False), (16000, True)):
            with self.subTest(rate=rate, shared=shared):
                conference = velto.Conference(rate, 2, shared_room=shared)
                self.assertEqual((conference.rate, conference.shared_room), (rate, shared))
                left = conference.add(azimuth=90, reverb=True)
                voice = noise(rate // 2, 5)
                out = np.concatenate([conference.process({left: voice}), conference.drain()])
                self.assertTrue(np.all(np.isfinite(out)))
                self.assertGreater(ild_db(out), 3.0)

    def test_refuses_what_it_cannot_do_in_the_other_front_ends_words(self):
        conference = velto.Conference(48000, 1)
        talker = conference.add(azimuth=30)
        self.assertEqual(conference.controls(talker)["azimuth"], 30.0)
        with self.assertRaisesRegex(RuntimeError, "every one of the conference's 1 talker slots is taken"):
            conference.add()
        with self.assertRaisesRegex(TypeError, "listener_yaw is the listener's"):
            conference.set(talker, listener_yaw=10)
        with self.assertRaisesRegex(TypeError, "unexpected keyword argument 'azimuth'"):
            velto.Conference(48000, azimuth=10)
        with self.assertRaisesRegex(ValueError, r"azimuth = 400 is outside \[-360, 360\]"):
            conference.set(talker, azimuth=400)
        with self.assertRaisesRegex(ValueError, "talker 3 is not in the conference"):
            conference.process({3: np.zeros(10, np.float32)})
        with self.assertRaisesRegex(ValueError, "sample rate 22000 Hz is not supported"):
            velto.Conference(22000)
        with self.assertRaisesRegex(ValueError, r"shape \(1, n\)"):
            conference.process(np.zeros((2, 10), np.float32))


class Readme(unittest.TestCase):
    def test_the_table_of_controls_names_each_control_once(self):
        with open(os.environ["VELTO_README"]) as f:
            text = f.read()
        section = text[text.index("## In Python\n"):]
        section = section[:section.index("\n## ", 1)]
        rows = [line for line in section.splitlines() if line.startswith("| `")]
        named = [name for row in rows for name in re.findall(r"`(\w+)`", row.split("|")[1])]
        self.assertEqual(sorted(named), sorted(c["name"] for c in velto.controls))

    def test_the_python_example_runs_as_it_stands(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["awk", "-v", f"dir={scratch}", "-f", os.environ["VELTO_AWK_BLOCKS"],
                            os.environ["VELTO_README"]], check=True)
            example = os.path.join(scratch, "velto_example.py")
            self.assertTrue(os.path.exists(example), "README: no <!-- file: velto_example.py --> block")
            run = subprocess.run([sys.executable, example], cwd=scratch, capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertRegex(run.stdout, r"^left \+1[2-6]\.\d dB louder than right\n")


if __name__ == "__main__":
    unittest.main()
