#!/usr/bin/env bash
# The monitor on the simulated converter, on a private X screen with its own
# session bus and accessibility bus, looked at by atspi_check.py as a screen
# reader would. Usage: atspi_check.sh QM471_BINARY DEMO_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
demo=$2
inner() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  work=$(mktemp -d)
  cp "$demo/QM471ini.txt" "$work/"
  (cd "$work" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 exec "$program") >"$work/monitor.log" 2>&1 &
  monitor=$!
  /usr/bin/python3 "$here/atspi_check.py" 30
  rc=$?
  kill "$monitor" 2>/dev/null
  wait "$monitor" 2>/dev/null
  kill "$launcher" 2>/dev/null
  rm -rf "$work"
  return "$rc"
}
export -f inner
export here program demo
exec dbus-run-session -- "$here/under-openbox.sh" bash -c inner
