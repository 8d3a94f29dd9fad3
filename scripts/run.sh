#!/usr/bin/env bash
# Installs what is missing of the program's packages (scripts/packages.txt), builds the program
# and starts it on the plugged phones of the built-in connector server (one simulated phone
# unless HALVEX4_VORN_PHONES says otherwise, see docs/simulated-phones.md). Arguments are passed
# to the program (a trace file to replay). Only the program is built: halvex4 and the libraries
# it loads from its own folder (the message decoder libpexl.so and the vocal-marker converter
# libzelo.so), no test, benchmark or fuzz target, and none of their packages is installed.
# Without a display the program runs on a virtual X display (Xvfb) that nobody sees: the
# script says so, tells how to look at it and runs until the program ends (Ctrl+C).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" program halvex4
program="$root/build/release/app/main/halvex4"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

# The first display number that no X server holds.
display=99
while [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X$display" ]] && break
  sleep 0.1
done
cat <<EOF
run.sh: no display (DISPLAY is not set): the program runs on the virtual X display :$display
  (Xvfb, 1600 x 1000), where nobody can see it. To look at it:
  - run this script from a desktop session instead, or with DISPLAY set to a real display;
  - or watch the virtual display with a VNC server and viewer:
      x11vnc -display :$display -localhost    (Debian package x11vnc), then a viewer on localhost:5900;
  - or take a picture of it:
      xwd -root -display :$display -out halvex4.xwd    (Debian package x11-apps).
  Ctrl+C ends the program.
EOF
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$program" "$@"
