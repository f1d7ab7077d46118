#!/usr/bin/env bash
# Runs the built qm471d on the simulated converter with [http] and a second
# converter, lets it read for a while, and saves a PNG of its page as
# Debian's headless Chromium draws it on a phone-sized screen.
# Usage: scripts/page-screenshot.sh OUTPUT.png [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
seconds="${2:-20}"
root=$(pwd)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# In a copy of demo/: the records go there, not into the checkout.
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cp demo/QM471ini.txt "$work/"
cat >"$work/qm471.conf" <<CONF
[channels]
A_name=Battery
A_scale=3
[converter boiler]
id=IDA:A766554433221120
A_name=Flow
A_unit=°C
A_scale=20
[http]
listen=127.0.0.1:$port
CONF
(cd "$work" && exec "$root/build/src/qm471d" >"$work/journal.txt" 2>&1) & pid=$!
sleep "$seconds"
chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --window-size=480,1180 \
  --screenshot="$out" "http://127.0.0.1:$port/" >/dev/null 2>&1
echo "$out"
