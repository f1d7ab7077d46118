#!/usr/bin/env bash
# Runs the built qm471d on the DS9097U emulator with three converters, the
# first of them leaving the net partway, lets it read for a while, and
# saves a PNG of its page as Debian's headless Chromium draws it.
# Usage: scripts/page-screenshot.sh OUTPUT.png [WIDTH [SECONDS]]
#   WIDTH: the screen's width in pixels, 480 (a phone, the default) or more
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
width="${2:-480}"
seconds="${3:-40}"
root=$(pwd)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# In a folder of its own: the records go there, not into the checkout.
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
# The first converter leaves the net ten seconds before the picture.
"$root/build/emulators/ds9097u-emulator" --converter A766554433221120:0.6,1.4,2.2,3.1 \
  --converter 2906E5D4C3B2A120:4.2,3.3,2.5,1.2 --away-at "$((seconds - 10)),600" >"$work/pty" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/pty" ] && break; sleep 0.05; done
printf 'aaQM471ini.txt file\n0\n5\nIDA:0D00000007A35120\n' >"$work/QM471ini.txt"
cat >"$work/qm471.conf" <<CONF
[port]
device=$(head -1 "$work/pty")
[converter shed]
id=IDA:0D00000007A35120
A_name=Battery
A_scale=3
[converter boiler]
id=IDA:A766554433221120
A_name=Flow
A_unit=°C
A_scale=20
B_name=Return
B_unit=°C
B_scale=20
[converter tank]
id=IDA:2906E5D4C3B2A120
D_name=Level
D_unit=%
D_scale=19.5
[http]
listen=127.0.0.1:$port
CONF
(cd "$work" && exec "$root/build/src/qm471d" >"$work/journal.txt" 2>&1) &
pids+=($!)
sleep "$seconds"
height=$([ "$width" -le 600 ] && echo 1700 || echo 900)
chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --window-size="$width,$height" \
  --disable-background-networking --disable-component-update --disable-sync --no-first-run \
  --timeout=4000 --screenshot="$out" "http://127.0.0.1:$port/" >/dev/null 2>&1
echo "$out"
