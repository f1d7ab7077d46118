#!/usr/bin/env bash
# Installs what is missing, builds, and runs the monitor in demo/ on the
# built-in simulated converter. Without a display it runs under Xvfb, saves
# a screenshot and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
root=$(pwd)
cd demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/src/qm471"
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): running the monitor under Xvfb."
shot="$root/build/demo-screenshot.png"
"$root/scripts/screenshot.sh" "$shot" "${QM471_DEMO_SECONDS:-5}"
echo "Screenshot of the running window: $shot"
