#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the plugged phones of the
# built-in connector server (one simulated phone unless HALVEX4_VORN_PHONES says otherwise,
# see docs/simulated-phones.md). Arguments are passed to the program (a trace file to replay).
# Without a display the program runs under Xvfb, where it can be watched with a VNC viewer
# or a screenshot; it then runs until it is ended (Ctrl+C).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
program="$root/build/release/app/main/halvex4"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi
echo "run.sh: no display; starting the program under Xvfb"
exec xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$@"
