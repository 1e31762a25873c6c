#!/usr/bin/env bash
# usage: check_plot.sh BUILD_DIR
# velto-render --plot end to end, as installed (the tool finds its drawing
# script in the install tree): the picture's format follows its extension
# (checked by the file's first bytes), other extensions are refused before
# anything is rendered, file names are bytes (not UTF-8 here), many sources
# with awkward names draw, an interrupt during the drawing leaves no file
# behind, neither beside the outputs nor in $TMPDIR, and a picture that
# cannot be drawn keeps the audio.
set -euo pipefail
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-plot.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$1" --prefix "$scratch/prefix" >/dev/null
render="$scratch/prefix/bin/velto-render"
unset VELTO_PYTHON VELTO_PLOT_SCRIPT VELTO_MODULE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A fresh folder per case; prints its path.
fresh() { local d="$scratch/$1"; mkdir -p "$d"; echo "$d"; }
listing() { (cd "$1" && LC_ALL=C ls -A); }
# The first bytes of a file as hex.
magic() { head -c "$2" "$1" | od -An -tx1 | tr -d ' \n'; }

# name  extension  first bytes that prove the format (hex)
while read -r name ext bytes; do
  dir="$(fresh "$name")"
  if ! (cd "$dir" && "$render" -q --signal noise --duration 0.3 -o out.wav --plot "picture.$ext" >/dev/null); then
    fail "$name: render failed"; continue
  fi
  [[ "$(listing "$dir")" == "$(printf 'out.wav\npicture.%s' "$ext")" ]] || fail "$name: folder holds $(listing "$dir")"
  [[ "$(magic "$dir/picture.$ext" "$((${#bytes} / 2))")" == "$bytes" ]] ||
    fail "$name: picture.$ext starts with $(magic "$dir/picture.$ext" 8)"
done <<'CASES'
png      png 89504e470d0a1a0a
svg      svg 3c3f786d6c
pdf      pdf 255044462d
png_caps PNG 89504e470d0a1a0a
CASES
# An SVG is the SVG vocabulary, not just any XML.
grep -q '<svg' "$scratch/svg/picture.svg" || fail "svg: no <svg element"

# Other extensions are refused before any output exists.
for picture in picture.jpg picture picture.png.txt; do
  dir="$(fresh "refused-${picture//./_}")"
  if (cd "$dir" && "$render" -q --signal noise --duration 0.3 -o out.wav --plot "$picture" 2>"$scratch/err" >/dev/null); then
    fail "--plot $picture was accepted"
  fi
  grep -q "must end in .png, .svg or .pdf" "$scratch/err" || fail "--plot $picture: $(cat "$scratch/err")"
  [[ -z "$(listing "$dir")" ]] || fail "--plot $picture left $(listing "$dir")"
done

# Names that are not UTF-8: the input (it titles the picture), the output and the picture.
dir="$(fresh bytes)"
input=$'talker\xfe.wav' output=$'mix\xff.wav' picture=$'picture\xff\x80.png'
(cd "$dir" && "$render" -q --signal clicks --duration 0.3 -o "$input" >/dev/null)
if (cd "$dir" && "$render" -q "$input" -o "$output" --plot "$picture" >/dev/null 2>"$scratch/err"); then
  [[ "$(magic "$dir/$picture" 8)" == 89504e470d0a1a0a ]] || fail "non-UTF-8 names: no PNG"
  [[ "$(listing "$dir")" == "$(printf '%s\n%s\n%s' "$output" "$picture" "$input" | LC_ALL=C sort)" ]] ||
    fail "non-UTF-8 names: folder holds $(listing "$dir" | od -c)"
else
  fail "non-UTF-8 names: $(cat "$scratch/err")"
fi

# Many sources, with names that matplotlib would read as markup or hide.
dir="$(fresh many)"
{
  echo '{"sources": ['
  for i in $(seq 0 39); do
    case $((i % 4)) in 0) name="\$$i\$" ;; 1) name="_hidden $i" ;; 2) name="é ü $i" ;; *) name="s$i" ;; esac
    [[ $i -gt 0 ]] && echo ','
    printf '{"name": "%s", "signal": "noise", "duration": 0.3, "gain_db": -30, "keyframes": [' "$name"
    printf '{"time": 0, "azimuth": %d, "elevation": %d}, {"time": 0.3, "azimuth": %d, "blur": true}]}' \
           $((i * 9 - 180)) $((i * 4 - 80)) $((i * 9 - 90))
  done
  echo ']}'
} >"$dir/many.json"
(cd "$dir" && "$render" -q --scene many.json -o many.wav --plot many.svg >/dev/null 2>"$scratch/err") ||
  fail "40 sources: $(cat "$scratch/err")"

# SIGINT while the picture is being drawn: the interpreter's stand-in
# interrupts velto-render as it starts, then runs the real script.
dir="$(fresh interrupted)"
tmp="$(fresh tmpdir)"
cat >"$scratch/interrupting-python" <<'SH'
#!/bin/sh
kill -INT "$PPID"
exec /usr/bin/python3 "$@"
SH
chmod +x "$scratch/interrupting-python"
status=0
(cd "$dir" && TMPDIR="$tmp" VELTO_PYTHON="$scratch/interrupting-python" \
   "$render" -q --signal noise --duration 2 -o out.wav --plot out.png >/dev/null 2>&1) || status=$?
[[ $status -eq 130 ]] || fail "interrupted: exit status $status, not 130 (SIGINT)"
sleep 3  # the script, if it is still reading, finds the trace cut short and ends
[[ -z "$(listing "$dir")" ]] || fail "interrupted: left $(listing "$dir") beside the outputs"
[[ -z "$(listing "$tmp")" ]] || fail "interrupted: left $(listing "$tmp") in TMPDIR"

# Without matplotlib (an interpreter that cannot see the distribution's
# packages): the audio is kept, and the picture's failure is said in a line
# and by the exit status.
dir="$(fresh no-matplotlib)"
printf '#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n' >"$scratch/bare-python"
chmod +x "$scratch/bare-python"
status=0
(cd "$dir" && VELTO_PYTHON="$scratch/bare-python" \
   "$render" -q --signal noise --duration 0.5 -o out.wav --plot out.png >/dev/null 2>"$scratch/err") || status=$?
[[ $status -eq 1 ]] || fail "no matplotlib: exit status $status, not 1"
[[ "$(listing "$dir")" == "out.wav" ]] || fail "no matplotlib: the folder holds $(listing "$dir")"
[[ "$(sox --i -s "$dir/out.wav" 2>/dev/null)" -gt 24000 ]] || fail "no matplotlib: out.wav is not the render"
grep -q "No module named 'matplotlib'" "$scratch/err" || fail "no matplotlib: $(cat "$scratch/err")"
grep -q "the audio is in out.wav, without the picture" "$scratch/err" || fail "no matplotlib: $(cat "$scratch/err")"
grep -q "Traceback" "$scratch/err" && fail "no matplotlib: a traceback: $(cat "$scratch/err")"

[[ $failures -eq 0 ]] || exit 1
echo "plot: PNG, SVG and PDF by extension, others refused, byte names, 40 sources, nothing left on SIGINT, audio kept without matplotlib"
