#!/usr/bin/env bash
# The module's undefined dynamic symbols (weak ones too: a weak reference is
# still a call when the symbol is there) must name no lock: no mutex, no
# read-write or spin lock, no condition variable, no semaphore, no guarded
# static's acquire.
set -eu
module=$1
nm=${2:-nm}  # the toolchain's own, for a cross build's module
imports=$("$nm" -D --undefined-only "$module" | awk '{print $NF}')
locks=$(printf '%s\n' "$imports" |
  grep -E '^(pthread_(mutex|rwlock|spin|cond)_|mtx_|cnd_|sem_|__cxa_guard_acquire|_ZNSt[0-9]*(recursive_)?mutex)' || true)
if [ -n "$locks" ]; then
  echo "the module imports locks:"
  printf '%s\n' "$locks"
  exit 1
fi
echo "$(printf '%s\n' "$imports" | wc -l) imports, none a lock"
