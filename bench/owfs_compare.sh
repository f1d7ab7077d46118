#!/usr/bin/env bash
# OWFS beside the service, both with the emulators' timing: the wall time of
# one OWFS read of the converter's four volts (uncached: its own conversion
# and read) on each emulator, then the service's cycle on the same
# emulators (bench_serial, bench_usb). Usage: owfs_compare.sh BUILD_DIR [READS]
set -euo pipefail
build=$(realpath "$1")
reads=${2:-30}
emulators="$build/emulators"
id=20.51A307000000
source "$(dirname "$0")/../tests/owfs/owserver.sh"

# The mean wall time of one uncached read, in milliseconds.
time_reads() {
  owread -s "127.0.0.1:$server" "/uncached/$id/volt.ALL" >/dev/null  # its first look at the device
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$reads"); do owread -s "127.0.0.1:$server" "/uncached/$id/volt.ALL" >/dev/null; done
  end=$(date +%s%N)
  echo "scale=1; ($end - $start) / 1000000 / $reads" | bc
}

inputs="--inputs 1.01,2.01,3.01,4.01 --timing"
setsid "$emulators/ds9097u-emulator" $inputs >"$work/u.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/u.out" ] && break; sleep 0.1; done
start_owserver "" -d "$(head -1 "$work/u.out")"
echo "OWFS, DS9097U:  $(time_reads) ms a read"
start_owserver "$emulators/ds9490-emulator $inputs --" -u
echo "OWFS, DS9490:   $(time_reads) ms a read"
start_owserver "$emulators/ds2482-emulator $inputs --" --i2c=/dev/i2c-1:ALL
echo "OWFS, DS2482-100: $(time_reads) ms a read"

echo "The service's cycle, one converter (net:1, ServiceCycle):"
"$build/bench/bench_serial" --benchmark_filter='type:5/timing:1/line_limit:0/net:1' 2>/dev/null | grep BM_ | cut -c1-110
"$build/bench/bench_usb" --benchmark_filter='ServiceCycle.*(Ds9490|model:100)' 2>/dev/null | grep BM_ | cut -c1-110
