#!/usr/bin/env bash
# Runs the built monitor in demo/ under Xvfb and saves a PNG of its real
# window. Usage: scripts/screenshot.sh OUTPUT.png [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
seconds="${2:-4}"
root=$(pwd)
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
cd demo
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  "$1" & pid=$!
  sleep "$2"
  id=$(xwininfo -root -tree | awk "/\"QM471- Read DS2450 ADC/ {print \$1; exit}")
  if [ -n "$id" ]; then import -window "$id" "$3"; else import -window root "$3"; fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$root/build/src/qm471" "$seconds" "$out"
