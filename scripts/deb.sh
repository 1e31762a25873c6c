#!/usr/bin/env bash
# usage: deb.sh BUILD_DIR OUT_DIR
# Builds the Debian package velto-spatial-audio_<version>_<arch>.deb into
# OUT_DIR from a build tree of its own for the /usr prefix (BUILD_DIR/tree:
# Debian's multiarch library folder, GStreamer's own plug-in folder,
# Python's dist-packages), with what `make install` installs: the module,
# libvelto-core, the headers, the pkg-config and CMake files, velto-render
# with its man page and completion, the LV2 bundle, the GStreamer element,
# the Python module, LICENSE and THIRD_PARTY.md. Its dependencies come from
# dpkg-shlibdeps; lintian checks it, and any error of lintian's fails the
# build. One line per step; each step's log stays in BUILD_DIR.
# JOBS: parallel jobs (default nproc); CMake reads its own variables
# (CMAKE_CXX_COMPILER_LAUNCHER, ...) from the environment as usual.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1" "$2"
build="$(cd "$1" && pwd)" out="$(cd "$2" && pwd)"
jobs="${JOBS:-$(nproc)}"
tree="$build/tree"
package=velto-spatial-audio

step() {  # <log name> <what> <command...>: the command's output goes to its log, shown on failure
  local log="$build/$1.log" what="$2"
  shift 2
  echo "deb: $what"
  "$@" >"$log" 2>&1 || { tail -n 40 "$log"; echo "deb: $what failed (log: $log)"; exit 1; }
}

step configure "configuring $tree for the /usr prefix" \
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCHMARKS=OFF
step build "building what the package holds" cmake --build "$tree" -j "$jobs" --target velto-package

# dpkg-shlibdeps reads the package's files where debhelper would lay them:
# debian/<package>/ beside a debian/control.
work="$build/package"
stage="$work/debian/$package"
rm -rf "$work"
mkdir -p "$stage/DEBIAN"
step install "installing into $stage" env DESTDIR="$stage" cmake --install "$tree"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[^=]*=//p' "$tree/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
python="$(sed -n 's/^VELTO_PYTHON_EXECUTABLE:[^=]*=//p' "$tree/CMakeCache.txt")"
doc="$stage/usr/share/doc/$package"

# Debian's layout: manual pages and the changelog compressed, shared objects
# not executable, nothing writable but by root.
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
find "$stage" -type f -name '*.so*' -exec chmod 0644 {} +
chmod -R u=rwX,go=rX "$stage"

# The package's own terms (the licence; what the build embeds is in
# THIRD_PARTY.md beside it) and its changelog, dated by the commit built.
when="$(git -C "$root" log -1 --format=%cD 2>/dev/null || date -R)"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: $package"
  echo "Comment: The works the build embeds or links, and their terms: THIRD_PARTY.md in this folder."
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
  echo "License: Expat"
  echo
  echo "License: Expat"
  sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
# The project has no mail address of its own yet: a reserved .invalid one
# says so (VELTO_DEB_MAINTAINER for a real one).
maintainer="${VELTO_DEB_MAINTAINER:-the Velto spatial audio authors <maintainers@velto-spatial-audio.invalid>}"
printf '%s (%s) unstable; urgency=medium\n\n  * Built from the project'"'"'s tree by make deb.\n\n -- %s  %s\n' \
  "$package" "$version" "$maintainer" "$when" | gzip -9n >"$doc/changelog.gz"

# libvelto-core is a public shared library: hosts link it, and ldconfig
# learns of it through the trigger.
core="$(find "$stage/usr/lib" -maxdepth 2 -name 'libvelto-core.so.*.*' -type f | head -n 1)"
soname="$(readelf -d "$core" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
echo "${soname%.so.*} ${soname##*.so.} $package (>= $version)" >"$stage/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$stage/DEBIAN/triggers"

# Stripped as dh_strip strips: no symbols, debug sections or compiler notes.
elf=()
while IFS= read -r -d '' file; do
  [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == "177ELF" ]] || continue
  elf+=("-e$file")
  if [[ -x "$file" && "$file" != *.so* ]]; then
    strip --remove-section=.comment --remove-section=.note "$file"
  else
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
  fi
done < <(find "$stage/usr" -type f -print0)
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/debian/control"
shlibdeps() (cd "$work" && dpkg-shlibdeps -O -S"$stage" -x"$package" "${elf[@]}")
step shlibdeps "finding the shared libraries' packages (dpkg-shlibdeps)" shlibdeps
depends="$(sed -n 's/^shlibs:Depends=//p' "$build/shlibdeps.log")"
# The Python module is built for one minor version of Debian's python3,
# and imports numpy.
if [[ -n "$python" ]]; then
  py="$("$python" -c 'import sys; print("%d.%d %d.%d" % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))')"
  depends="$depends, python3 (>= ${py% *}~), python3 (<< ${py#* }), python3-numpy"
fi

cat >"$stage/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Suggests: python3-matplotlib
Section: sound
Priority: optional
Description: binaural rendering of talkers for headphones
 A real-time spatial-audio module for voice and video hosts: each remote
 talker (one mono block of 480 samples at 48 kHz per call) is rendered to
 binaural stereo with direction, distance, a spectral mask, reverberation,
 blur and air absorption. The host loads the module through libvelto-core.
 .
 The package holds the module, libvelto-core with its headers, pkg-config
 and CMake files, the command-line renderer velto-render (WAV, FLAC, Ogg,
 MP3; scenes of moving sources), an LV2 plug-in, a GStreamer element and
 the Python module velto (numpy arrays in and out).
EOF
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/"*

deb="$out/${package}_${version}_${arch}.deb"
step dpkg-deb "writing $deb" dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb"
# lintian's verdict in full: errors fail the build, warnings are listed.
echo "deb: checking it with lintian"
lintian --fail-on error "$deb" | tee "$build/lintian.log" || {
  echo "deb: lintian found errors (log: $build/lintian.log)"
  exit 1
}
echo "deb: $deb"
