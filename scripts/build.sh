#!/usr/bin/env bash
# build.sh <kind> [targets...]: installs what the kind needs (scripts/setup.sh), then configures
# and builds one build folder.
#   release  build/release, optimised (also builds the benchmarks)
#   program  build/release for the program alone (scripts/run.sh): a folder configured afresh
#            gets no test or benchmark, so that the program's packages are enough; a folder the
#            tests were configured in keeps them
#   asan     build/asan, clang with AddressSanitizer and UndefinedBehaviorSanitizer: the tests,
#            and the fuzz targets of fuzz/ (build/asan/fuzzers) over the same libraries, which
#            are instrumented for them; so the test command compiles the libraries once for both
#   tsan     build/tsan, ThreadSanitizer (name the targets: only the threaded tests need it)
#   fuzz     build/fuzz, the fuzz targets alone, optimised, for long runs (scripts/fuzz.sh --long)
# The sanitizer and fuzz builds compile the app, the platform layers and the tests in batches
# (a unity build, see HALVEX_UNITY): most of a source's compile time goes to the Qt, GoogleTest
# and standard headers every source includes. The optimised build compiles each source alone
# with gcc, which also checks that every source includes what it uses.
# Debug information is line tables only (-g1): enough for sanitizer reports, profiles and
# back traces, and much cheaper to build than full debug information.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
folder=$kind
case "$kind" in
  release) lists=(program tests); flags=("${optimised[@]}" -DHALVEX_TESTS=ON -DHALVEX_BENCHMARKS=ON) ;;
  program) lists=(program); folder=release; flags=("${optimised[@]}")
           [[ -f "$root/build/release/CMakeCache.txt" ]] || flags+=(-DHALVEX_TESTS=OFF -DHALVEX_BENCHMARKS=OFF) ;;
  asan)    lists=(program tests fuzz); flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
                  -DHALVEX_SANITIZE=address,undefined -DHALVEX_TESTS=ON -DHALVEX_FUZZ=ON -DHALVEX_BENCHMARKS=OFF
                  -DHALVEX_UNITY=ON "${clang[@]}") ;;
  tsan)    lists=(program tests); flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
                  -DHALVEX_SANITIZE=thread -DHALVEX_TESTS=ON -DHALVEX_BENCHMARKS=OFF -DHALVEX_UNITY=ON) ;;
  fuzz)    lists=(program fuzz); flags=("${optimised[@]}" -DHALVEX_FUZZ=ON -DHALVEX_TESTS=OFF -DHALVEX_BENCHMARKS=OFF
                  -DHALVEX_UNITY=ON "${clang[@]}") ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
"$root/scripts/setup.sh" "${lists[@]}"
dir="$root/build/$folder"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # A fresh clone's headers are newer than ccache trusts by their times: they are not looked at.
  export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
fi
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" "${launcher[@]}" >/dev/null
cmake --build "$dir" ${1:+--target "$@"}
