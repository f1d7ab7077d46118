#!/usr/bin/env bash
# Runs the built monitor in demo/ on a private X screen under openbox, starts
# the log, stops and resumes it (one marker line), and saves a PNG of the
# window with its frame. Usage: scripts/screenshot.sh OUTPUT.png [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
seconds="${2:-6}"
root=$(pwd)
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# In a copy of demo/: the log's file goes there, not into the checkout.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp demo/QM471ini.txt "$work/"
cd "$work"
"$root/tests/x11/under-openbox.sh" bash -c '
  set -u
  "$1" & pid=$!
  id=""
  for _ in $(seq 100); do
    id=$(xdotool search --name "QM471- Read DS2450 ADC" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.05
  done
  sleep 0.5
  # Log sits at (368,108) in the client, 81x25.
  click() { xdotool mousemove --window "$id" 408 120 click 1; }
  click; sleep "$(( $2 / 2 ))"; click; sleep 0.4; click; sleep "$(( $2 - $2 / 2 ))"
  # The frame: the parent that the window manager gave the client window.
  frame=$(xwininfo -id "$id" -children | awk "/Parent window id:/ {print \$4; exit}")
  import -window "${frame:-$id}" "$3"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$root/build/src/qm471" "$seconds" "$out"
