#!/usr/bin/env bash
# cross-build.sh: builds every driver and support library of drivers/ as Windows kernel images
# with mingw-w64 and its DDK headers (cmake/kernel-images): the 64-bit generations in
# build/windows-x64, the i386 one in build/windows-x86. Each image's import list is checked
# (scripts/check-kernel-imports.sh). A compile and link check: nothing is loaded or signed. Prints
# how long it took; fails on the first pass with an image that does not build or pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s%N)

"$root/scripts/setup.sh" windows
for tool in x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-objdump i686-w64-mingw32-g++-win32 i686-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || {
    echo "cross-build: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  }
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# build <folder> <toolchain>: configures and builds one pass, naming each image's unresolvable
# routines when the link fails.
build() {
  local dir="$root/build/$1"
  cmake -S "$root/cmake/kernel-images" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$2.cmake" "${launcher[@]}" >/dev/null
  local log="$dir/cross-build.log"
  if ! cmake --build "$dir" "${build_args[@]}" 2>&1 | tee "$log"; then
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
  count=$((count + $(find "$dir/drivers" -maxdepth 1 -name '*.sys' | wc -l)))
}

build_args=("$@")
count=0
build windows-x64 mingw-w64-x86_64
build windows-x86 mingw-w64-i686
echo "cross-build: $count kernel images built and checked in $(( ($(date +%s%N) - started) / 1000000 )) ms"
