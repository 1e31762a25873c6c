#!/usr/bin/env bash
# usage: check_deb.sh SOURCE_DIR DEB_BUILD_DIR README
# Builds the Debian package as `make deb` does (scripts/deb.sh: its own
# /usr build tree in DEB_BUILD_DIR, lintian without an error), then unpacks
# it into a throw-away root with dpkg -x and uses it from there as an
# installed package is used: everything `make install` installs is in its
# Debian place, every dependency is a package installed here at a version
# that satisfies it, velto-render renders a generated WAV at azimuth 90 with
# the left ear louder, the README's host builds against it through
# pkg-config and through CMake and runs, python3 imports the module, lilv
# finds both plug-ins and GStreamer the element. Removing the root removes
# it all.
set -euo pipefail
src="$1" deb_build="$2" readme="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-deb.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH PKG_CONFIG_PATH VELTO_MODULE LV2_PATH GST_PLUGIN_PATH PYTHONPATH

bash "$src/scripts/deb.sh" "$deb_build" "$scratch" >"$scratch/deb.log" 2>&1 \
  || { tail -n 60 "$scratch/deb.log"; echo "FAIL: scripts/deb.sh"; exit 1; }
debs=("$scratch"/velto-spatial-audio_*.deb)
deb="${debs[0]}"
[[ -s "$deb" ]] || { echo "FAIL: no package written"; exit 1; }
echo "built $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB; lintian: $(grep -c '^[WI]: ' "$deb_build/lintian.log" || true) warnings and notes, no error"

root="$scratch/root"
dpkg -x "$deb" "$root"
ma="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
for f in usr/bin/velto-render usr/share/man/man1/velto-render.1.gz usr/share/bash-completion/completions/velto-render \
         "usr/lib/$ma/libvelto-core.so.0" "usr/lib/$ma/velto/libvelto_spatial_audio_extension.so" \
         usr/include/velto/spatial_audio.h usr/include/velto/spatial_audio_extension.h usr/include/velto/core.h \
         "usr/lib/$ma/pkgconfig/velto-spatial-audio.pc" "usr/lib/$ma/cmake/VeltoSpatialAudio/VeltoSpatialAudioConfig.cmake" \
         usr/lib/lv2/velto-spatial.lv2/manifest.ttl usr/lib/lv2/velto-spatial.lv2/velto-spatial.so \
         "usr/lib/$ma/gstreamer-1.0/libgstveltospatial.so" usr/share/velto/scene.schema.json \
         usr/share/doc/velto-spatial-audio/copyright usr/share/doc/velto-spatial-audio/changelog.gz \
         usr/share/doc/velto-spatial-audio/LICENSE usr/share/doc/velto-spatial-audio/THIRD_PARTY.md; do
  [[ -e "$root/$f" ]] || { echo "FAIL: not in the package: $f"; exit 1; }
done
python_module=("$root"/usr/lib/python3/dist-packages/velto.*.so)
[[ -e "${python_module[0]}" ]] || { echo "FAIL: no Python module in usr/lib/python3/dist-packages"; exit 1; }
echo "every installed part is in its place ($(dpkg-deb -c "$deb" | grep -vc '/$') files)"

# Each dependency: a package installed here whose version satisfies it
# (one alternative of each is enough).
depends="$(dpkg-deb -f "$deb" Depends)"
for name in libc6 libsoxr0 libsndfile1 libgstreamer1.0-0 python3 python3-numpy; do
  grep -qE "(^|, )$name( |,|$)" <<<"$depends" || { echo "FAIL: Depends names no $name: $depends"; exit 1; }
done
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  satisfied=0
  IFS='|' read -ra alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    read -r name op version <<<"$(sed -E 's/^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))? *$/\1 \3 \4/' <<<"$alternative")"
    installed="$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" || continue
    [[ -n "$installed" ]] || continue
    if [[ -z "$op" ]]; then satisfied=1; break; fi
    case "$op" in ">=") rel=ge ;; "<<") rel=lt ;; "<=") rel=le ;; ">>") rel=gt ;; "=") rel=eq ;; esac
    if dpkg --compare-versions "$installed" "$rel" "$version"; then satisfied=1; break; fi
  done
  ((satisfied)) || { echo "FAIL: no installed package satisfies '$clause'"; exit 1; }
done
echo "Depends: $depends (all satisfied here)"

# velto-render from the root: libvelto-core through LD_LIBRARY_PATH, the
# module found in the install tree beside the tool.
export LD_LIBRARY_PATH="$root/usr/lib/$ma"
sox -n -r 48000 -c 1 -b 16 "$scratch/noise.wav" synth 1 whitenoise vol 0.3
"$root/usr/bin/velto-render" -q "$scratch/noise.wav" --azimuth 90 -o "$scratch/left.wav"
ild="$(python3 - "$scratch/left.wav" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
at = 12
while data[at:at + 4] != b"data":
    at += 8 + struct.unpack("<I", data[at + 4:at + 8])[0]
samples = struct.unpack("<%df" % ((len(data) - at - 8) // 4), data[at + 8:])
left, right = samples[0::2], samples[1::2]
print("%.1f" % (10 * math.log10(sum(x * x for x in left) / sum(x * x for x in right))))
PY
)"
awk -v ild="$ild" 'BEGIN { exit !(ild > 10) }' || { echo "FAIL: velto-render --azimuth 90: ILD $ild dB"; exit 1; }
echo "velto-render --azimuth 90 from the package: left $ild dB louder"
unset LD_LIBRARY_PATH

# The README's host, built against the package's headers, pkg-config file
# and CMake package (which find their prefix from where they lie), running
# from its run-time path alone.
mkdir "$scratch/readme"
awk -v dir="$scratch/readme" -f "$(dirname "${BASH_SOURCE[0]}")/../../support/readme_blocks.awk" "$readme"
export VELTO_PREFIX="$root/usr"
mkdir "$scratch/pc" "$scratch/cm"
cp "$scratch/readme/host.c" "$scratch/pc/"
cp "$scratch/readme/host.c" "$scratch/readme/CMakeLists.txt" "$scratch/cm/"
# The README's pkg-config lines but for the folder: a /usr package's is multiarch.
(cd "$scratch/pc" && export PKG_CONFIG_PATH="$root/usr/lib/$ma/pkgconfig" &&
   bash -euo pipefail <(grep -v '^export PKG_CONFIG_PATH=' "$scratch/readme/run-pkg-config.sh")) >"$scratch/pc.log" 2>&1 \
  || { cat "$scratch/pc.log"; echo "FAIL: the README host through pkg-config"; exit 1; }
(cd "$scratch/cm" && bash -euo pipefail "$scratch/readme/run-cmake.sh") >"$scratch/cm.log" 2>&1 \
  || { cat "$scratch/cm.log"; echo "FAIL: the README host through CMake"; exit 1; }
for log in pc cm; do
  grep -q "rendered 10 blocks; the left ear is louder" "$scratch/$log.log" || { cat "$scratch/$log.log"; exit 1; }
done
echo "the README host builds against the package and runs, through pkg-config and CMake"

(cd "$scratch" && PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, numpy, velto
assert velto.__file__.startswith(sys.argv[1]), velto.__file__
out = velto.render(numpy.random.default_rng(1).uniform(-0.3, 0.3, 48000).astype(numpy.float32), 48000, azimuth=90)
print("python3: velto %s from the package, left %.1f dB louder" % (velto.__version__,
      10 * numpy.log10(numpy.sum(out[:, 0].astype(float) ** 2) / numpy.sum(out[:, 1].astype(float) ** 2))))
' "$root")

info="$(LV2_PATH="$root/usr/lib/lv2:/usr/lib/lv2" lv2ls)"
for uri in urn:velto:lv2:spatial urn:velto:lv2:spatial-stereo; do
  grep -qx "$uri" <<<"$info" || { echo "FAIL: lilv does not find $uri in the package: $info"; exit 1; }
done
GST_PLUGIN_PATH="$root/usr/lib/$ma/gstreamer-1.0" GST_REGISTRY="$scratch/gst-registry.bin" \
  gst-inspect-1.0 veltospatial >"$scratch/gst.log" 2>&1 || { cat "$scratch/gst.log"; echo "FAIL: gst-inspect"; exit 1; }
echo "lilv lists both plug-ins, gst-inspect-1.0 the element"
