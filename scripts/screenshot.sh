#!/usr/bin/env bash
# screenshot.sh [picture [toolbox-picture]]: the pictures of the main window connected to the
# default simulated phone (docs/main-window.png unless named) and of the same window with its
# side toolbox open (docs/main-window-toolbox.png unless named), and of the location window
# (docs/location-window.png), taken under Xvfb when there is no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/main-window.png}
toolbox=${2:-$root/docs/main-window-toolbox.png}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release mainwindow_screenshot location_screenshot
tool="$root/build/release/tests/app/mainwindow/mainwindow_screenshot"
location="$root/build/release/tests/app/mapping/windows/location_screenshot"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export HALVEX4_REGISTRY="$settings/registry.reg"   # a fresh settings store, the user's is left alone
export QT_QPA_PLATFORM=xcb
display() { if [[ -n "${DISPLAY:-}" ]]; then "$@"; else xvfb-run -a -s "-screen 0 1280x800x24" "$@"; fi; }
display "$tool" "$out" "$toolbox"
display "$location" "$root/docs/location-window.png"
echo "screenshot.sh: $out $toolbox $root/docs/location-window.png"
