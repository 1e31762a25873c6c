#!/usr/bin/env bash
# usage: quietly.sh [--append] LOG COMMAND [ARG...]
# Runs one step of the set-up or the build with its output in LOG (written
# afresh, or after what it holds with --append); the caller has printed the step's one line. When the step works,
# nothing more is printed but the warnings the log holds (the build is meant
# to have none); when it fails, the log from its first error (or its end) and
# where the whole log is, and the step's exit status is the script's.
# V=1 shows the whole output as it comes, and keeps the log too.
set -uo pipefail
append=()
if [[ "$1" == --append ]]; then
  append=(-a)
  shift
fi
log="$1"
shift
mkdir -p "$(dirname "$log")"
# Where this step's output starts in the log.
start=1
if ((${#append[@]})) && [[ -f "$log" ]]; then
  start=$(($(wc -l <"$log") + 1))
else
  : >"$log"
fi
if [[ "${V:-0}" != 0 && -n "${V:-}" ]]; then
  "$@" 2>&1 | tee -a "$log"
  status=${PIPESTATUS[0]}
else
  "$@" >>"$log" 2>&1
  status=$?
fi
shown="$log"
[[ "$log" == "$PWD"/* ]] && shown="${log#"$PWD"/}"

if ((status == 0)); then
  warnings="$(tail -n +"$start" "$log" | grep -E ': warning: |^CMake Warning' | sort -u)"
  if [[ -n "$warnings" ]]; then
    printf '%s\n' "$warnings" | head -n 20
    echo "($(printf '%s\n' "$warnings" | wc -l) warnings; the whole log is $shown)"
  fi
  exit 0
fi
if [[ "${V:-0}" == 0 || -z "${V:-}" ]]; then
  first="$(tail -n +"$start" "$log" | grep -n -m1 -E ': (fatal )?error: |^CMake Error|undefined reference|^E: |\*\*\* ' | cut -d: -f1)"
  if [[ -n "$first" ]]; then
    first=$((start + first - 1))
    sed -n "$((first - 5 > start ? first - 5 : start)),$((first + 50))p" "$log"
  else
    tail -n +"$start" "$log" | tail -n 40
  fi
fi
echo "failed (exit status $status); the whole log is $shown" >&2
exit "$status"
