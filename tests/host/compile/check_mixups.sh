#!/usr/bin/env bash
# usage: check_mixups.sh C_COMPILER CXX_COMPILER INCLUDE_DIR...
# Compiles the C and C++ hosts beside this script against the public headers:
# each must compile cleanly as it stands, and each numbered mix-up of a value
# and an address must fail to compile, at its own line. The host using the
# earlier spelling must compile too.
set -uo pipefail
cc="$1" cxx="$2"
shift 2
includes=()
for dir in "$@"; do includes+=("-I$dir"); done
here="$(cd "$(dirname "$0")" && pwd)"
status=0

check() {  # compiler, source, flags...
  local compiler="$1" source="$2"
  shift 2
  local flags=(-fsyntax-only -Wall -Wextra -Werror "$@" "${includes[@]}")
  if ! out="$("$compiler" "${flags[@]}" "$source" 2>&1)"; then
    echo "FAIL: $(basename "$source") does not compile as it stands:"; echo "$out"; status=1; return
  fi
  local cases
  cases="$(grep -o 'mixup [0-9]*' "$source" | cut -d' ' -f2)"
  for n in $cases; do
    local line
    line="$(grep -n "mixup $n:" "$source" | cut -d: -f1)"
    if out="$("$compiler" "${flags[@]}" -DVELTO_MIXUP="$n" "$source" 2>&1)"; then
      echo "FAIL: $(basename "$source") mix-up $n compiles"; status=1
    elif ! grep -q "$(basename "$source"):$line:[0-9]*: error" <<<"$out"; then
      echo "FAIL: $(basename "$source") mix-up $n fails elsewhere than line $line:"; echo "$out"; status=1
    else
      echo "ok: $(basename "$source") mix-up $n: $(grep -m1 "error" <<<"$out" | sed 's/.*error: //')"
    fi
  done
}

# The earlier spelling, asked for by name, still compiles in both languages.
for compiler in "$cc" "$cxx -x c++ -std=c++20"; do
  if ! out="$($compiler -fsyntax-only -Wall -Wextra -Werror "${includes[@]}" "$here/host_old_spelling.c" 2>&1)"; then
    echo "FAIL: host_old_spelling.c with $compiler:"; echo "$out"; status=1
  fi
done

check "$cc" "$here/host_mixups.c" -std=c99 -pedantic -Wconversion -Wcast-qual -Wshadow
check "$cxx" "$here/host_mixups.cpp" -std=c++20 -pedantic -Wconversion -Wcast-qual -Wshadow -Wold-style-cast -Wzero-as-null-pointer-constant
exit $status
