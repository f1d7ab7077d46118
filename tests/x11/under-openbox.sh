#!/usr/bin/env bash
# Runs a command on a private Xvfb screen (1280x1024) under the openbox
# window manager, with Qt on the X server; the screen and the manager end
# with it. Usage: under-openbox.sh COMMAND [ARGS...]
set -uo pipefail
work=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.025; done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; kill "$xvfb" 2>/dev/null; exit 1
fi
export DISPLAY=":$(cat "$work/display")"
# A loaded machine (or a cold font cache) can keep the manager from taking
# the screen for seconds; a test that started before it would see no frame.
# A manager that could not open the screen yet is started again.
ready=""
deadline=$((SECONDS + 60))
for _ in 1 2 3; do
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$wm" 2>/dev/null; do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then ready=1; break; fi
    sleep 0.05
  done
  [ -n "$ready" ] && break
  sleep 0.2
done
if [ -z "$ready" ]; then
  echo "openbox did not take the screen:" >&2; cat "$work/openbox.log" >&2
  kill "$wm" "$xvfb" 2>/dev/null; rm -rf "$work"; exit 1
fi
export QT_QPA_PLATFORM=xcb
"$@"
rc=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$work"
exit "$rc"
