#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal (optimised) build (on four
# cores or more), a build under AddressSanitizer and UndefinedBehaviorSanitizer whose libraries
# also serve the fuzz targets (each runs for a bounded time), and the threaded tests (CTest label
# "tsan") under ThreadSanitizer; then the drivers are built as Windows kernel images. Every stage
# must pass; each prints its wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" program tests fuzz windows
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
jobs=$(nproc)
started=$SECONDS
stage_start=$SECONDS
times=()

stage() {   # stage <name> <command...>: runs one stage and notes its wall time
  local name=$1; shift
  echo "== $name"
  stage_start=$SECONDS
  "$@"
  times+=("$(printf '%-22s %4d s' "$name" $((SECONDS - stage_start)))")
  echo "== $name: $((SECONDS - stage_start)) s"
}
run_tests() { ctest --test-dir "$root/build/$1" --output-on-failure -j "$jobs" --no-tests=error "${@:2}"; }
# In CI (CI set) a build folder is removed once its tests have passed: a fresh clone's builds
# together would take tens of gigabytes of disk, and nothing reads them afterwards.
done_with() { [[ -z "${CI:-}" ]] || rm -rf "$root/build/$1"; }

# The executables whose tests carry the label "tsan"; only these are built in build/tsan.
tsan_targets=(kernel_tests support_tests usblib_tests usbsim_tests acmserial_tests serial_tests bus_tests composite_tests wmc_tests
              vocal_marker_sounds_tests pexl_thread_tests)

# On fewer than four cores the optimised build is left out: every test still runs, under the
# sanitizers, and both builds would not fit a CI run's time on so small a machine.
if (( jobs >= 4 )); then
  stage "release build" "$root/scripts/build.sh" release
  stage "release tests" run_tests release -LE xcb
  done_with release
else
  echo "== release build and tests left out on $jobs cores"
fi
stage "asan build" "$root/scripts/build.sh" asan
# The program on X (CTest label "xcb") runs on an X display beside the other tests, first and
# in a slot of its own: it spends most of its two minutes waiting for the phone's drive.
stage "asan tests" xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir "$root/build/asan" --output-on-failure \
  -j $((jobs + 1)) --no-tests=error
stage "fuzz" env HALVEX_FUZZ_BUILD=asan "$root/scripts/fuzz.sh"
done_with asan
stage "tsan build" "$root/scripts/build.sh" tsan "${tsan_targets[@]}"
stage "tsan tests" run_tests tsan -L tsan
done_with tsan
stage "windows kernel images" "$root/scripts/cross-build.sh"

echo "== wall time of each stage"
printf '%s\n' "${times[@]}"
printf '%-22s %4d s\n' "total" $((SECONDS - started))
