#!/usr/bin/env bash
# Runs a host program and passes when it exits 0 with nothing on standard
# error (glibc's "double free detected", a sanitizer's report) five times in
# a row: the faults at exit depend on timing.
set -u
for run in 1 2 3 4 5; do
  err=$("$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$err" ]; then
    echo "run $run: exit status $status"
    printf '%s\n' "$err" | head -n 40
    exit 1
  fi
done
echo "5 runs ended with status 0 and a silent standard error"
