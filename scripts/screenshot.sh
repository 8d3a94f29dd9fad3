#!/usr/bin/env bash
# screenshot.sh: retakes every picture of docs/ that the README shows. Each picture program
# lives beside the tests of what it shows; each runs on the built-in connector server's
# simulated phones with a fresh settings store (the user's is left alone), under Xvfb when
# there is no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Program (in the release build), then its arguments (pictures, relative to the tree).
pictures=(
  "tests/app/mainwindow/mainwindow_screenshot docs/main-window.png docs/main-window-toolbox.png"
  "tests/app/mainwindow/replaybar_screenshot docs/replay-bar.png"
  "tests/app/controls/controls_gallery docs/controls.png"
  "tests/app/control-panels/windows/control_panels_pictures docs/trace-panel.png docs/scanning-panel.png docs/frequency-set-editor.png"
  "tests/app/control-panels/windows/forcing/forcing_panel_screenshot docs/forcing-panel.png"
  "tests/app/control-panels/windows/lmforcing/lmforcing_pictures docs/lm-forcing-editor.png"
  "tests/app/control-panels/windows/services/services_windows_screenshot docs/services-windows.png"
  "tests/app/reports/windows/report_windows_screenshot docs"
  "tests/app/reports/windows/layer1_screenshot docs/layer1-idle.png docs/layer1-dedicated.png docs/layer1-graph.png"
  "tests/app/mapping/windows/location_screenshot docs/location-window.png"
  "tests/app/mapping/windows/mapping_screenshot docs/mapping-window.png"
  "tests/app/views/windows/view_windows_screenshot docs"
  "tests/app/views/windows/spectrum_screenshot docs/spectrum-window.png docs/spectrum-zoom.png"
  "tests/app/layermessages/windows/lmwindow_screenshot docs/lm-window.png"
  "tests/app/layermessages/windows/lmdecoder_screenshot docs/lm-decoder.png"
  "tests/app/layermessages/windows/framelog/framelog_screenshot docs/message-log.png docs/message-composer.png"
  "tests/app/storage/windows/frmexport_screenshot docs/export-window.png"
  "tests/app/storage/windows/trace_storage_screenshot docs/trace-storage-window.png"
)
"$root/scripts/setup.sh" program tests
targets=()
for p in "${pictures[@]}"; do
  program=${p%% *}
  targets+=("$(basename "$program")")
done
"$root/scripts/build.sh" release "${targets[@]}"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export QT_QPA_PLATFORM=xcb
cd "$root"
for p in "${pictures[@]}"; do
  read -r program args <<<"$p"
  rm -f "$settings/registry.reg"
  # shellcheck disable=SC2086
  if [[ -n "${DISPLAY:-}" ]]; then
    HALVEX4_REGISTRY="$settings/registry.reg" "$root/build/release/$program" $args
  else
    HALVEX4_REGISTRY="$settings/registry.reg" xvfb-run -a -s "-screen 0 1280x800x24" "$root/build/release/$program" $args
  fi
  echo "screenshot.sh: $args"
done
