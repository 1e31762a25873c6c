#!/usr/bin/env bash
# usage: check_setup.sh SOURCE_DIR
# scripts/setup.sh as the first `make demo` and `make test` on a bare machine
# run it, against a fake dpkg-query (what is installed), apt-get (hundreds of
# lines, as the real one prints) and sudo: nothing printed when all is
# installed; one line per step when packages are missing, --demo asking only
# for the packages marked demo; apt's output only in the log, and shown
# (from its error) when apt fails.
set -euo pipefail
src="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-setup.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$scratch/scripts" "$scratch/bin"
cp "$src/scripts/setup.sh" "$src/scripts/quietly.sh" "$scratch/scripts/"
printf '#!/bin/sh\n' >"$scratch/scripts/fetch_pffft.sh"  # PFFFT is there already
printf '# the list\nalpha demo\nbeta\n\ngamma demo\n' >"$scratch/scripts/packages.txt"
cat >"$scratch/bin/dpkg-query" <<'SH'
#!/bin/sh
for name in $FAKE_INSTALLED; do
  [ "$name" = "$3" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
SH
cat >"$scratch/bin/apt-get" <<'SH'
#!/bin/sh
echo "$*" >>"$FAKE_APT_CALLS"
i=0
while [ $i -lt 150 ]; do echo "Get:$i apt noise"; i=$((i + 1)); done
if [ -n "${FAKE_APT_FAIL:-}" ] && [ "$3" = install ]; then
  echo "E: Unable to locate package gamma"
  exit 100
fi
SH
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo"
printf '#!/bin/sh\n' >"$scratch/bin/npm"
chmod +x "$scratch"/bin/* "$scratch/scripts/fetch_pffft.sh"
export PATH="$scratch/bin:$PATH" FAKE_APT_CALLS="$scratch/apt-calls"

setup() {  # <installed> <output file> <setup.sh options...>
  local installed="$1" out="$2"
  shift 2
  : >"$FAKE_APT_CALLS"
  (cd "$scratch" && FAKE_INSTALLED="$installed" bash scripts/setup.sh --log "$scratch/build/setup.log" "$@") >"$out" 2>&1
}

setup "alpha beta gamma" "$scratch/none.txt" || fail "setup with everything installed failed"
[[ ! -s "$scratch/none.txt" && ! -s "$FAKE_APT_CALLS" ]] || fail "with everything installed it printed or ran apt-get"

setup "beta" "$scratch/demo.txt" --demo || fail "setup --demo failed"
mapfile -t lines <"$scratch/demo.txt"
[[ ${#lines[@]} == 2 ]] || fail "setup --demo printed ${#lines[@]} lines, not one per step"
[[ "${lines[0]-}" == "setup: updating the package lists (apt-get's output goes to build/setup.log)" ]] \
  || fail "first line: '${lines[0]-}'"
[[ "${lines[1]-}" == "setup: installing 2 packages: alpha gamma" ]] || fail "second line: '${lines[1]-}'"
grep -q ' install -y -qq --no-install-recommends alpha gamma$' "$FAKE_APT_CALLS" || fail "apt-get was asked: $(cat "$FAKE_APT_CALLS")"
[[ "$(grep -c 'apt noise' "$scratch/build/setup.log")" == 300 ]] || fail "the log does not hold both steps' output"

setup "" "$scratch/all.txt" || fail "setup failed"
grep -qx 'setup: installing 3 packages: alpha beta gamma' "$scratch/all.txt" || fail "without --demo: $(cat "$scratch/all.txt")"

status=0
FAKE_APT_FAIL=1 setup "" "$scratch/failed.txt" || status=$?
[[ $status != 0 ]] || fail "a failed apt-get left setup's exit status 0"
grep -qx 'E: Unable to locate package gamma' "$scratch/failed.txt" || fail "apt's error is not shown"
grep -q 'the whole log is build/setup.log' "$scratch/failed.txt" || fail "the log is not named"
(($(wc -l <"$scratch/failed.txt") < 60)) || fail "a failure shows $(wc -l <"$scratch/failed.txt") lines"

if ((failures)); then
  for f in none demo all failed; do echo "--- $f:"; cat "$scratch/$f.txt"; done
  exit 1
fi
echo "setup: silent when all is installed, one line per step otherwise, apt's output shown on failure ($(wc -l <"$scratch/failed.txt") lines)"
