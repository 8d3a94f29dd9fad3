#!/usr/bin/env bash
# cross-build.sh: builds every driver and support library of drivers/ as a 64-bit Windows kernel
# image with mingw-w64 and its DDK headers (cmake/kernel-images, build/windows-x64), then checks
# each image's import list (scripts/check-kernel-imports.sh). A compile and link check: nothing is
# loaded or signed. Prints how long it took; fails on the first image that does not build or pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/windows-x64"
started=$(date +%s%N)

"$root/scripts/setup.sh"
for tool in x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || {
    echo "cross-build: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root/cmake/kernel-images" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" "${launcher[@]}" >/dev/null

log="$dir/cross-build.log"
if ! cmake --build "$dir" "$@" 2>&1 | tee "$log"; then
  # A routine that nothing a kernel image may import from exports ends the link as an undefined
  # reference; say so per image, once per routine.
  awk '
    /^FAILED: / { image = $2; sub(/.*\//, "", image) }
    /undefined reference to `/ {
      routine = $0; sub(/.*undefined reference to `/, "", routine); sub(/'"'"'.*/, "", routine)
      key = image " " routine
      if (!(key in seen)) {
        seen[key] = 1
        printf "%s: calls %s, which neither the kernel (ntoskrnl.exe, hal.dll, usbd.sys) nor a support library exports; a kernel image cannot import it\n", image, routine
      }
    }
  ' "$log" >&2
  echo "cross-build: FAILED after $(( ($(date +%s%N) - started) / 1000000 )) ms" >&2
  exit 1
fi
count=$(find "$dir/drivers" -maxdepth 1 -name '*.sys' | wc -l)
echo "cross-build: $count kernel images built and checked in $(( ($(date +%s%N) - started) / 1000000 )) ms"
