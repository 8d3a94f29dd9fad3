#!/usr/bin/env bash
# build.sh <kind> [targets...]: configures and builds one build folder.
#   release  build/release, optimised with debug information (also builds the benchmarks)
#   asan     build/asan, AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz     build/fuzz, clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer:
#            the fuzz targets of fuzz/ (build/fuzz/fuzzers), see scripts/fuzz.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_BENCHMARKS=ON) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=address,undefined -DHALVEX_BENCHMARKS=OFF) ;;
  fuzz)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_FUZZ=ON -DHALVEX_BENCHMARKS=OFF
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
dir="$root/build/$kind"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" "${launcher[@]}" >/dev/null
cmake --build "$dir" ${1:+--target "$@"}
