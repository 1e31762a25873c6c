#!/usr/bin/env bash
# Sanitizer and fuzzing runs for CI, with clang 14:
#   address  the whole suite built with AddressSanitizer + UndefinedBehaviorSanitizer
#            (LeakSanitizer included), in build-asan
#   thread   the whole suite built with ThreadSanitizer, in build-tsan
#   fuzz     the command fuzzer for FUZZ_SECONDS (default 60) from fuzz/corpus,
#            in build-fuzz; new inputs go to a scratch folder, not the repository
# With no argument all three run, in that order. Any report fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs="${JOBS:-$(nproc)}"
fuzz_seconds="${FUZZ_SECONDS:-60}"
export CC=clang-14 CXX=clang++-14
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Each step's output goes to a log in its build folder (configure.log,
# build.log, test.log), shown when the step fails; V=1 shows it all.
configure() {  # <dir> <cmake options...>
  local dir="$1"
  shift
  bash scripts/configure.sh "$dir" -DVELTO_BUILD_BENCH=OFF "$@"
}

run_suite() {  # <dir> <sanitizer>
  echo "sanitize: $2 build in $1"
  configure "$1" -DVELTO_SANITIZE="$2"
  bash scripts/quietly.sh "$1/build.log" cmake --build "$1" -j "$jobs"
  python3 scripts/run_tests.py "$1" -j "$jobs"
}

run_fuzzer() {
  echo "sanitize: fuzzing for ${fuzz_seconds} s in build-fuzz"
  configure build-fuzz -DVELTO_SANITIZE=address -DVELTO_BUILD_FUZZERS=ON -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_RENDER=OFF
  bash scripts/quietly.sh build-fuzz/build.log cmake --build build-fuzz -j "$jobs" --target fuzz_module_callback
  local scratch
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' RETURN
  build-fuzz/fuzz/fuzz_module_callback -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/ "$scratch" fuzz/corpus
}

stages=("$@")
((${#stages[@]})) || stages=(address thread fuzz)
for stage in "${stages[@]}"; do
  case "$stage" in
    address) run_suite build-asan address ;;
    thread) run_suite build-tsan thread ;;
    fuzz) run_fuzzer ;;
    *) echo "sanitize: unknown stage $stage (address, thread or fuzz)" >&2; exit 2 ;;
  esac
done
