#!/usr/bin/env python3
"""The table scripts/bench.sh prints: cost per 10 ms block of one instance
(the module and its straightforward reference build), of each stage alone,
instances per core, heap per instance, the output difference between the
builds, the spectrum kernels, a conference beside OpenAL Soft, the host
half's Conference and its two targets, and the heap
one instance touches per block.

usage: bench_report.py OUT_DIR WEB_JSON [TOUCHED_JSON...]
  OUT_DIR       the benchmark programs' JSON (<name>.json), their reports
                (<name>.report.json) and the per-kernel runs (*.kernel)
  WEB_JSON      the browser measurement (web/test.sh --bench), or ""
  TOUCHED_JSON  scripts/touched.py's counts, one file per scene"""
import json, os, sys

out = sys.argv[1]
web = json.load(open(sys.argv[2])) if sys.argv[2] else None
touched = [json.load(open(f)) for f in sys.argv[3:]]
times = {}   # benchmark name -> microseconds per block (fastest repetition)
talkers = {}  # throughput/<kind>/<threads> -> talkers served in real time (best repetition)
context = {}
for f in sorted(os.listdir(out)):
    if not f.endswith(".json") or f.endswith(".report.json"):
        continue
    data = json.load(open(os.path.join(out, f)))
    context = data.get("context", context)
    for b in data["benchmarks"]:
        # The fastest repetition: other load on the machine only ever adds time.
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            print(f"{b['run_name'] if 'run_name' in b else b['name']}: {b.get('error_message')}")
            continue
        name = b.get("run_name", b["name"])
        if "realtime_talkers" in b:
            key = "/".join(name.split("/")[:3])
            talkers[key] = max(b["realtime_talkers"], talkers.get(key, 0.0))
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]
        value = b["us_per_block"] if "us_per_block" in b else b["real_time"] * scale
        times[name] = min(value, times.get(name, value))
report = {}
kernel = None
flat = None
for f in os.listdir(out):
    if f.endswith(".report.json"):
        r = json.load(open(os.path.join(out, f)))
        report.update(r.get("scenes", {}))
        flat = r.get("flat_mask", flat)
        kernel = r.get("kernel", kernel)

def t(name):
    return times.get(name)

def fmt(v, unit="us", digits=2):
    return "-" if v is None else f"{v:.{digits}f} {unit}"

peer64, peer256 = t("BM_OpenAlHrtf/64"), t("BM_OpenAlHrtf/256")
peer = (peer256 - peer64) / 192.0 if peer64 and peer256 else None
block_us = 10000.0

print()
print("Cost per 10 ms block (480 frames at 48 kHz), one instance, one core; fastest of the repetitions.")
print(f"Peer: OpenAL Soft loopback, 48 kHz, 480-frame renders, HRTF on; N=64: {fmt(peer64)}, "
      f"N=256: {fmt(peer256)}; marginal per source (slope 64..256): {fmt(peer, digits=3)}")
print()
header = f"{'':34}{'optimised':>12}{'reference':>12}{'speed-up':>10}{'x peer':>9}{'inst/core':>11}{'inst/core':>11}"
print(header)
print(f"{'':34}{'':>12}{'':>12}{'':>10}{'':>9}{'(hot)':>11}{'(64 cold)':>11}")
rows = [("default (reverb off, air on, front)", "default"), ("reverb on", "reverb"), ("blur on", "blur"),
        ("source moving every block", "moving"), ("default, loud talker", "default_loud")]
for label, key in rows:
    ours, ref = t(f"pipeline/optimised/{key}"), t(f"pipeline/straightforward/{key}")
    many = t(f"many/optimised/{key}")
    speed = ref / ours if ours and ref else None
    ratio = ours / peer if ours and peer else None
    print(f"{label:34}{fmt(ours):>12}{fmt(ref):>12}{fmt(speed, 'x', 1):>10}{fmt(ratio, 'x', 2):>9}"
          f"{(str(int(block_us / ours)) if ours else '-'):>11}{(str(int(block_us / many)) if many else '-'):>11}")
# The loud talker before the module had its own log10 and power: the same
# build with the C library's log10f and pow.
loud, platform_loud = t("pipeline/optimised/default_loud"), t("pipeline/platform_maths/default_loud")
default, platform_default = t("pipeline/optimised/default"), t("pipeline/platform_maths/default")
if platform_loud:
    print(f"{'loud talker, C library log10f/pow':34}{fmt(platform_loud):>12}   own correctly rounded: {fmt(loud)}"
          f" ({fmt(loud / platform_loud if loud else None, 'x')});"
          f" loud over default {fmt(platform_loud / platform_default if platform_default else None, 'x')}"
          f" -> {fmt(loud / default if loud and default else None, 'x')}")
for key, label in [("default", "in Chromium (WebAssembly), default"), ("reverb", "in Chromium (WebAssembly), reverb")]:
    if web and key in web:
        w = web[key]
        print(f"{label:34}{fmt(w['wasm_us_per_block']):>12}   the same loop native {fmt(w['native_us_per_block'])},"
              f" ratio {w['ratio']:.2f}x (goal: within 2x)")
if web and "worklet" in web:
    w = web["worklet"]
    print(f"{'page, worklet plumbing, 1 talker':34}{fmt(w['plumbing_us']):>12}   per 10 ms beside an empty worklet"
          f" (goal: <= 3 us; the whole talker {fmt(w['one_talker_us'])})")
    print(f"{'page, 32 talkers':34}{fmt(w['velto_32_us']):>12}   Chromium's HRTF PannerNodes {fmt(w['panner_32_us'])},"
          f" ratio {w['ratio_32']:.2f}x (goal: <= 1.3x)")
kernels = {}
for f in sorted(os.listdir(out)):
    if f.endswith(".kernel"):
        for b in json.load(open(os.path.join(out, f)))["benchmarks"]:
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            # kernel-<rank>-<name>.kernel, best first as the renderer lists them
            row = kernels.setdefault(f[:-len(".kernel")].split("-", 2)[2], {})
            name = b.get("run_name", b["name"]).split("/")[-1]
            value = b["us_per_block"] if "us_per_block" in b else b["real_time"] * 1e-3
            row[name] = min(value, row.get(name, value))
if kernels:
    print()
    print("Spectrum kernels (the same bits from each), optimised pipeline:")
    for name, row in kernels.items():
        print(f"  {name:32}{fmt(row.get('default')):>12} default{fmt(row.get('reverb')):>12} reverb on")
print()
print("Stages alone (one 480-sample block):")
for key, label in [("mask", "spectral mask"), ("blur", "blur"), ("air", "air absorption"), ("eq", "direction equaliser"),
                   ("anechoic", "anechoic renderer (2 ears)"), ("reverb", "stereo reverb"),
                   ("compressors", "output compressors (2)"), ("compressors_loud", "output compressors, loud")]:
    ours, ref = t(f"stage/optimised/{key}"), t(f"stage/straightforward/{key}")
    speed = ref / ours if ours and ref else None
    print(f"  {label:32}{fmt(ours):>12}{fmt(ref):>12}{fmt(speed, 'x', 1):>10}")
platform = t("stage/platform_maths/compressors_loud")
if platform:
    print(f"  {'output compressors, loud, C lib':32}{fmt(platform):>12}   (log10f and pow: the same loop before its own maths)")
print()
print("Heap per instance (interposed malloc counting, usable sizes, after a first instance built the shared tables):")
for key, label in [("default", "default"), ("reverb", "reverb on"), ("blur", "blur on"), ("moving", "moving")]:
    r = report.get(key)
    if not r:
        continue
    print(f"  {label:32}{r['heap_optimised'] / 1024:>9.1f} KiB{r['heap_straightforward'] / 1024:>9.1f} KiB"
          f"   largest output difference {r['max_difference']:.3g} = {r['difference_db']:.1f} dB below the peak {r['reference_peak']:.3f}")
if "default" in report:
    r = report["default"]
    print(f"  shared once per process (first instance's extra): optimised {r['shared_optimised'] / 1024:.1f} KiB,"
          f" reference {r['shared_straightforward'] / 1024:.1f} KiB")

sizes = [1, 10, 100, 1000]
if any(t(f"conference/default/{n}") for n in sizes):
    print()
    print("A conference: N instances in turn on one core, us per talker per block (fastest repetition);")
    print("OpenAL Soft with the same N sources in the same run (N = 1 is mostly its device's own cost).")
    print(f"{'talkers':>8}{'default':>12}{'reverb':>12}{'OpenAL':>12}{'default/OpenAL':>16}{'reverb/OpenAL':>15}")
    for n in sizes:
        d, r, o = t(f"conference/default/{n}"), t(f"conference/reverb/{n}"), t(f"conference/openal/{n}")
        ratio = lambda a: "-" if n == 1 or not (a and o) else f"{a / o:.2f}x"
        print(f"{n:>8}{fmt(d):>12}{fmt(r):>12}{fmt(o):>12}{ratio(d):>16}{ratio(r):>15}")
mixes = [n for n in (100, 1000) if t(f"mix/48000/default/{n}")]
if mixes:
    print()
    print("The host half's Conference: N talkers mixed at the host's rate, us per talker per 10 ms (fastest")
    print("repetition); own rooms: each talker's engine reverberates; shared: one room for the conference;")
    print("OpenAL Soft: N sources sending to one EFX reverb slot, in the same run.")
    print(f"{'talkers':>8}{'48k dry':>11}{'own rooms':>11}{'shared':>11}{'OpenAL room':>13}{'44.1k dry':>11}{'44.1k shared':>14}")
    for n in mixes:
        cells = [t(f"mix/48000/default/{n}"), t(f"mix/48000/own_rooms/{n}"), t(f"mix/48000/shared_room/{n}"),
                 t(f"mix/openal_shared_room/{n}"), t(f"mix/44100/default/{n}"), t(f"mix/44100/shared_room/{n}")]
        widths = [11, 11, 11, 13, 11, 14]
        print(f"{n:>8}" + "".join(f"{fmt(c):>{w}}" for c, w in zip(cells, widths)))
    shared, peer = t("mix/48000/shared_room/1000"), t("mix/openal_shared_room/1000")
    if shared and peer:
        verdict = "met" if shared / peer <= 1.2 else "not met"
        print(f"  target: 1000 talkers with the shared room <= 1.2x OpenAL Soft with one shared slot: "
              f"{shared / peer:.2f}x ({fmt(shared)} / {fmt(peer)}), {verdict}")
    slow, fast = t("mix/44100/default/100"), t("mix/48000/default/100")
    if slow and fast:
        verdict = "met" if slow / fast <= 1.25 else "not met"
        print(f"  target: a 100-talker conference at 44.1 kHz <= 1.25x the same at 48 kHz per talker: "
              f"{slow / fast:.2f}x ({fmt(slow)} / {fmt(fast)}), {verdict}")
if talkers:
    counts = sorted({int(k.split("/")[2]) for k in talkers})
    print()
    print("Talkers served in real time, 100 per thread, each thread on its own core with its own instances")
    print("(OpenAL: its own device of 100 sources); cores from BENCH_CPU on:")
    print(f"{'threads':>8}{'default':>10}{'reverb':>10}{'OpenAL':>10}{'default/OpenAL':>16}")
    for c in counts:
        d, r, o = (talkers.get(f"throughput/{k}/{c}") for k in ("default", "reverb", "openal"))
        cell = lambda v: "-" if v is None else f"{v:.0f}"
        print(f"{c:>8}{cell(d):>10}{cell(r):>10}{cell(o):>10}{(f'{d / o:.2f}x' if d and o else '-'):>16}")
for r in touched:
    print(f"  {r['scene']}: {r['touched_bytes_mean'] / 1000:.1f} KB of its own heap touched per block"
          f" (mean of {r['blocks']} blocks, {r['touched_bytes_min'] / 1000:.1f} to {r['touched_bytes_max'] / 1000:.1f};"
          f" whole 64-byte lines, valgrind's lackey), heap {r['heap_bytes'] / 1024:.1f} KiB")
if flat:
    print(f"  the flat mask (180 degrees, the default, and every angle folding onto it) skips its transform pair:"
          f" the mask's output moves by at most {flat['max_difference']:.3g} = {flat['max_difference'] / flat['reference_peak']:.3g}"
          f" of its peak {flat['reference_peak']:.3f} ({flat['difference_db']:.1f} dB); every other angle is bit-identical")
hrir = {name.split("/")[0]: v for name, v in times.items() if name.startswith(("BM_BuildKemarTable", "BM_ReadKemarSet"))}
if hrir:
    print()
    print(f"HRIR table from the KEMAR set at run time, one core: {fmt(hrir.get('BM_BuildKemarTable', 0) / 1e3, 'ms', 1)}"
          f" (goal: <= 300 ms), of which reading the set {fmt(hrir.get('BM_ReadKemarSet', 0) / 1e3, 'ms', 1)}")
for name, v in sorted(times.items()):
    if not (name.startswith(("pipeline/", "many/", "stage/", "conference/", "mix/", "BM_BuildKemarTable", "BM_ReadKemarSet"))
            or name.startswith("BM_OpenAlHrtf")):
        print(f"  {name}: {fmt(v)}")
ctx = context
if ctx:
    print()
    print(f"Machine: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, load {ctx.get('load_avg')};"
          f" build {ctx.get('library_build_type', '?')} benchmark library; spectrum kernel {kernel}")
