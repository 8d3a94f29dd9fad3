#!/usr/bin/env bash
# setup.sh [list...]: installs every Debian package of the named lists that is missing, in one
# apt-get run. The lists:
#   program  packages.txt: builds and runs the program (the default)
#   tests    packages-tests.txt: the tests, the benchmarks and the documentation's pictures
#   fuzz     packages-fuzz.txt: the fuzz build
#   windows  packages-windows.txt: the drivers as Windows kernel images
# Quick when everything is present: apt-get runs only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(($#)) || set -- program
wanted=()
for list in "$@"; do
  case "$list" in
    program) file="$here/packages.txt" ;;
    tests|fuzz|windows) file="$here/packages-$list.txt" ;;
    *) echo "setup: unknown package list '$list' (program, tests, fuzz, windows)" >&2; exit 2 ;;
  esac
  mapfile -t -O "${#wanted[@]}" wanted < <(grep -v '^\s*#' "$file" | grep -v '^\s*$')
done
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | sort -u)
# A package dpkg does not know at all is missing too: dpkg-query names it on its error output.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null | awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${wanted[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
