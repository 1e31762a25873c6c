#!/usr/bin/env bash
# usage: check_test_runner.sh SOURCE_DIR
# scripts/run_tests.py (make test, make check) on a suite of three tests: one
# passes, one is skipped with a reason, one fails with two lines of output.
# Quiet, it prints the skipped test's reason and one summary line naming the
# log, and on a failure the failing test's own output too, never ctest's
# line per test; the log keeps everything; the exit status is ctest's. V=1
# gives ctest's own output.
set -euo pipefail
src="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-runner.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$scratch/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(runner_check NONE)
enable_testing()
add_test(NAME passes_with_a_name_long_enough_to_pad_every_other_line_of_ctest COMMAND sh -c "echo fine")
add_test(NAME skips COMMAND sh -c "echo 'skipped: needs jalv (Debian package jalv)'; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME fails COMMAND sh -c "echo 'expected 1, got 2'; echo 'at Test.cpp:12' >&2; exit 3")
CMAKE
cmake -S "$scratch" -B "$scratch/build" >/dev/null
run() { (cd "$scratch" && python3 "$src/scripts/run_tests.py" build "$@"); }

status=0
run -j 2 -E fails >"$scratch/quiet.txt" 2>&1 || status=$?
mapfile -t lines <"$scratch/quiet.txt"
[[ $status == 0 ]] || fail "a passing run exits $status"
[[ ${#lines[@]} == 2 ]] || fail "a passing run prints ${#lines[@]} lines, not 2: $(cat "$scratch/quiet.txt")"
[[ "${lines[0]-}" == "  skipped skips: needs jalv (Debian package jalv)" ]] || fail "skip line: '${lines[0]-}'"
[[ "${lines[1]-}" == "test: 2 tests (-E fails) in "*": 1 passed, 1 skipped; the whole log is build/test.log" ]] \
  || fail "summary line: '${lines[1]-}'"
grep -q 'Test #1: passes_with_a_name_long_enough' "$scratch/build/test.log" || fail "the log lacks ctest's own lines"

status=0
run -j 2 >"$scratch/failing.txt" 2>&1 || status=$?
[[ $status != 0 ]] || fail "a failing run exits 0"
grep -qx 'test: FAILED fails (Failed, [0-9.]* s):' "$scratch/failing.txt" || fail "no header for the failing test"
grep -qx '    expected 1, got 2' "$scratch/failing.txt" && grep -qx '    at Test.cpp:12' "$scratch/failing.txt" \
  || fail "the failing test's output is not shown"
grep -q '\.\.\.\.\|Passed\|Start ' "$scratch/failing.txt" && fail "ctest's line per test is shown"
[[ "$(tail -n 1 "$scratch/failing.txt")" == "test: 3 tests in "*": 1 passed, 1 skipped, 1 FAILED (fails); the whole log is build/test.log" ]] \
  || fail "last line: '$(tail -n 1 "$scratch/failing.txt")'"

V=1 run -R skips >"$scratch/verbose.txt" 2>&1
grep -q 'Test #2: skips' "$scratch/verbose.txt" || fail "V=1 does not show ctest's own output"

if ((failures)); then
  for f in quiet failing verbose; do echo "--- $f:"; cat "$scratch/$f.txt"; done
  exit 1
fi
echo "run_tests.py: $(wc -l <"$scratch/failing.txt") lines for a failing run of 3 tests, 2 for a passing one"
