#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build and
# a build under AddressSanitizer and UndefinedBehaviorSanitizer. Both must pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
for kind in release asan; do
  echo "== $kind build"
  "$root/scripts/build.sh" "$kind"
  echo "== $kind tests"
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$root/build/$kind" --output-on-failure -j "$jobs" --no-tests=error
done
