#!/usr/bin/env bash
# After a test run: every process still running that carries the run's
# mark in its environment (QM471_TEST_RUN, which scripts/test.sh sets for
# all it starts) is one a test left behind. Lists them, ends them, and
# exits 1 if there were any. Usage: scripts/leftovers.sh MARK
set -uo pipefail
mark=${1:?usage: leftovers.sh MARK}
left=()
for p in /proc/[0-9]*; do
  pid=${p#/proc/}
  [ "$pid" = "$$" ] && continue
  # A process may end while it is looked at.
  if { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "QM471_TEST_RUN=$mark"; then
    left+=("$pid")
  fi
done
[ ${#left[@]} -eq 0 ] && exit 0
echo "Left running by the tests:" >&2
for pid in "${left[@]}"; do
  echo "  $pid $( { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)" >&2
done
kill -KILL "${left[@]}" 2>/dev/null
exit 1
