#!/usr/bin/env bash
# screenshot.sh [picture [toolbox-picture]]: the pictures of the main window connected to the
# default simulated phone (docs/main-window.png unless named) and of the same window with its
# side toolbox open (docs/main-window-toolbox.png unless named), then the pictures of the
# controls and of single windows in docs/, taken under Xvfb when there is no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/main-window.png}
toolbox=${2:-$root/docs/main-window-toolbox.png}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release mainwindow_screenshot
tool="$root/build/release/tests/app/mainwindow/mainwindow_screenshot"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export HALVEX4_REGISTRY="$settings/registry.reg"   # a fresh settings store, the user's is left alone
export QT_QPA_PLATFORM=xcb
if [[ -n "${DISPLAY:-}" ]]; then
  "$tool" "$out" "$toolbox"
else
  xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out" "$toolbox"
fi
# The pictures of single windows and controls, each taken by its own target.
"$root/scripts/build.sh" release controls_screenshot lmdecoder_picture
echo "screenshot.sh: $out $toolbox $root/docs/controls.png $root/docs/lm-decoder.png"
