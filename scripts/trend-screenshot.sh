#!/usr/bin/env bash
# Records SECONDS of the DS9097U emulator's demo inputs with the built qm471d
# (the converter leaving the net for a few seconds in the middle: a shaded
# fault stretch), then opens the built qm471-plot on that record on a private
# X screen under openbox and saves a PNG of its window with its frame.
# Usage: scripts/trend-screenshot.sh OUTPUT.png [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
seconds="${2:-40}"
root=$(pwd)
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
"$root/build/emulators/ds9097u-emulator" --away-at "$((seconds / 2)),4" >"$work/emulator.out" 2>/dev/null &
for _ in $(seq 200); do [ -s "$work/emulator.out" ] && break; sleep 0.025; done
printf 'aaQM471ini.txt file\n1 <- port\n5 <- adapter type\nIDA:0D00000007A35120\n' >"$work/QM471ini.txt"
printf '[port]\ndevice=%s\n[channels]\nA_name=Ramp\nB_name=Wave\nC_name=Saw\nD_name=Steady\n' \
  "$(head -1 "$work/emulator.out")" >"$work/qm471.conf"
(cd "$work" && exec "$root/build/src/qm471d") >/dev/null 2>&1 &
sleep "$seconds"
"$root/tests/x11/under-openbox.sh" bash -c '
  set -u
  "$1" "$2" --size 1100x560 & pid=$!
  id=""
  for _ in $(seq 100); do
    id=$(xdotool search --name "QM471 trend" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.05
  done
  sleep 1.5
  frame=$(xwininfo -id "$id" -children | awk "/Parent window id:/ {print \$4; exit}")
  import -window "${frame:-$id}" "$3"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$root/build/src/qm471-plot" "$work" "$out"
