#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build and
# a build under AddressSanitizer and UndefinedBehaviorSanitizer. Both must pass.
# A third pass builds the threaded tests (CTest label "tsan") under ThreadSanitizer and runs them.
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

# The executables whose tests carry the label "tsan"; only these are built in build/tsan.
tsan_targets=(kernel_tests support_tests usblib_tests usbsim_tests)
echo "== tsan build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=thread \
  -DHALVEX_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$root/build/tsan" --target "${tsan_targets[@]}"
echo "== tsan tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build/tsan" -L tsan --output-on-failure -j "$jobs" --no-tests=error
