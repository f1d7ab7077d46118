#!/usr/bin/env bash
# Stops one counter at a time from counting (or one output from telling the
# truth of a converter that is gone), and checks that a test turns red: each
# change below is made to a copy of the source, built, and the tests that
# show the counts and the outputs are run on it. Prints each change with what
# caught it; non-zero when a change left every one of them green.
# Usage: scripts/count-mutations.sh [WORK_DIR]   (default: a fresh temporary folder)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/qm471-mutations.XXXXXX)}
copy="$work/src"
build="$work/build"

# Three words each: FILE, what it says now, what it says instead (Perl
# patterns over the whole file, the first match replaced).
mutations=(
  src/monitor/Reading.cpp 'if \(taken\) \+\+intact;' 'if (taken) {}'
  src/monitor/Reading.cpp 'else \+\+dropped\[IndexOf\(why\)\];' 'else {}'
  src/monitor/Reading.h 'return Dropped\(DropReason::kPageCrcWrong\);' 'return 0;'
  src/ds2450/Net.cpp 'if \(!onSettings \|\| !own\) \+\+converter.readBackMismatches;' '{}'
  src/ds2450/Net.cpp 'converter.retries \+= retries;' '(void)retries;'
  src/monitor/Converter.cpp 'checks_.readBackMismatches = wire_->readBackMismatches;' '(void)0;'
  src/monitor/Converter.cpp 'checks_.retries = wire_->retries;' '(void)0;'
  src/mqtt/Publisher.cpp '\{reading.checks.CrcFailures\(\), reading.checks.AllDropped\(\)\}' '{0, reading.checks.AllDropped()}'
  src/mqtt/Publisher.cpp '\{reading.checks.CrcFailures\(\), reading.checks.AllDropped\(\)\}' '{reading.checks.CrcFailures(), 0}'
  src/http/Render.cpp 'static_cast<double>\(checks\(c\).Dropped\(row.reason\)\)' '0.0'
  src/http/Render.cpp '\+ row\.label \+' '+ row.text +'
  src/http/Render.cpp 'static_cast<double>\(checks\(c\).CrcFailures\(\)\)' '0.0'
  src/http/Render.cpp 'static_cast<double>\(checks\(c\).intact\)' '0.0'
  src/http/Render.cpp 'static_cast<double>\(checks\(c\).readBackMismatches\)' '0.0'
  src/http/Render.cpp 'static_cast<double>\(checks\(c\).retries\)' '0.0'
  # What every output says of a converter that is gone: no value as if
  # current, its own availability, the line when it is back.
  src/http/Render.cpp 'return c.last && c.last->intact \? &\*c.last : nullptr;' 'return c.lastIntact ? &*c.lastIntact : nullptr;'
  src/mqtt/Publisher.cpp 'const bool available = reading.intact \|\| reading.dropped != DropReason::kNoAnswer;' 'const bool available = true;'
  src/daemon/Daemon.cpp 'away.unanswered = away.unanswered \|\| reading.dropped == DropReason::kNoAnswer;' 'away.unanswered = false;'
  src/http/Page.cpp 'const stale = !c.intact && c.read !== null;' 'const stale = false;'
)
# The tests that show the counts, and the outputs' truth.
tests='CountsEverywhere|MonitorTick|NetCycle|Publishing|HttpService.TheChecks|ServiceContract.*Noise.*DS9097U|HttpService.Prometheus|HttpService.Chromium|ServiceContract.ThreeConverters.*DS9097U'

mkdir -p "$copy" "$work/kept"
# The source as it stands, uncommitted changes included, without builds.
tar -C "$src" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
cmake -S "$copy" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
export QT_QPA_PLATFORM=offscreen
status=0
for ((i = 0; i < ${#mutations[@]}; i += 3)); do
  file=${mutations[i]} from=${mutations[i + 1]} to=${mutations[i + 2]}
  cp "$copy/$file" "$work/kept/file"
  if ! FROM="$from" TO="$to" perl -0pi -e 's/$ENV{FROM}/$ENV{TO}/ or die "not found\n"' "$copy/$file" 2>/dev/null; then
    echo "STALE  $file: $from is not there (the code has changed: mend this script)"
    status=1
  elif ! cmake --build "$build" >"$work/build.log" 2>&1; then
    echo "BUILD  $file: $from → $to does not build"
    grep -m3 error "$work/build.log"
    status=1
  elif (cd "$build" && ctest -j "$(nproc)" -R "$tests" --timeout 300 >"$work/ctest.log" 2>&1); then
    echo "MISSED $file: $from → $to left every test green"
    status=1
  else
    echo "CAUGHT $file: $from → $to, by:"
    grep -o '[0-9]* - [^ ]* (Failed)' "$work/ctest.log" | head -3 | sed 's/^/         /'
  fi
  cp "$work/kept/file" "$copy/$file"
done
[ -n "${1:-}" ] || rm -rf "$work"
exit "$status"
