#!/usr/bin/env bash
# The trend window following a record that qm471d writes from the DS9097U
# emulator, on a private X screen under a window manager with its own
# session and accessibility buses, used and read by trend_atspi_check.py as
# a person with a keyboard and a screen reader would.
# Usage: trend_atspi_check.sh QM471D QM471_PLOT DS9097U_EMULATOR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export here qm471d=$1 plot=$2 emulator=$3
inner() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  work=$(mktemp -d)
  "$emulator" >"$work/emulator.out" 2>"$work/emulator.err" &
  emulated=$!
  for _ in $(seq 200); do [ -s "$work/emulator.out" ] && break; sleep 0.025; done
  printf 'aaQM471ini.txt file\n1 <- port\n5 <- adapter type\nIDA:0D00000007A35120\n' >"$work/QM471ini.txt"
  printf '[port]\ndevice=%s\n[channels]\nA_name=Battery\n' "$(head -1 "$work/emulator.out")" >"$work/qm471.conf"
  (cd "$work" && exec "$qm471d") >"$work/qm471d.log" 2>&1 &
  service=$!
  for _ in $(seq 200); do ls "$work"/QM471log-*.csv >/dev/null 2>&1 && break; sleep 0.05; done
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$plot" "$work" >"$work/plot.log" 2>&1 &
  trend=$!
  /usr/bin/python3 "$here/trend_atspi_check.py" "$work" 30
  rc=$?
  [ "$rc" -eq 0 ] || cat "$work/qm471d.log" "$work/plot.log" "$work/emulator.err" >&2
  kill "$trend" "$service" "$emulated" 2>/dev/null
  wait "$trend" "$service" "$emulated" 2>/dev/null
  kill "$launcher" 2>/dev/null
  rm -rf "$work"
  return "$rc"
}
export -f inner
exec dbus-run-session -- "$here/../x11/under-openbox.sh" bash -c inner
