#!/usr/bin/env bash
# An independent 1-Wire master (OWFS) reads three converters on one net
# through each adapter emulator, one by one and after one simultaneous
# conversion for all: it speaks DS2480B, the passive adapter and the DS2490
# (through libusb, in the DS9490 emulator's umockdev test bed) and the DS2482
# (through i2c-dev, in the DS2482 emulator's test bed) its own way
# and checks every CRC16 and read-back, so wrong replies or a wrong device
# model show as failed reads or wrong volts.
# Usage: cross_check.sh EMULATOR_DIR SERIAL_DRAIN
#   EMULATOR_DIR: the build's emulators/ folder; SERIAL_DRAIN: the library
#   that gives owserver a real port's drain on a pseudo-terminal
#   (SerialDrain.cpp).
set -euo pipefail
tools="$1"
drain="$2"
command -v owserver >/dev/null && command -v owread >/dev/null || {
  echo "owserver and owread are missing: run scripts/install-deps.sh" >&2
  exit 1
}

source "$(dirname "$0")/owserver.sh"

inputs=(1.01 2.01 3.01 4.01)
id=20.51A307000000
# Two more converters on the same net, as the emulators' --converter takes
# them and as OWFS names them, with their inputs.
more=(--converter A766554433221120:0.5,1.5,2.5,3.5 --converter 2906E5D4C3B2A120:4.5,3.5,2.5,1.5)
declare -A wants=([20.51A307000000]="1.01 2.01 3.01 4.01" [20.112233445566]="0.5 1.5 2.5 3.5"
  [20.A1B2C3D4E506]="4.5 3.5 2.5 1.5")
emulated="--inputs $(IFS=,; echo "${inputs[*]}") ${more[*]}"

# Sets `device` to the emulator's pseudo-terminal once it is up.
start_emulator() {
  local name=$1
  setsid "$tools/$name" $emulated >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 50); do
    [ -s "$work/$name.out" ] && { device=$(head -1 "$work/$name.out"); return; }
    sleep 0.1
  done
  echo "$name did not start" >&2
  exit 1
}

# Each reading within 10 mV of what the emulator's inputs hold for the
# converter (clipped to the range the file reads at). PATH is the file under
# the converter: uncached/ID/FILE converts for it alone, ID/FILE after a
# simultaneous conversion takes that one's results.
check() {
  local label=$1 server=$2 chip=$3 path=$4 range=$5 got
  got=$(owread -s "127.0.0.1:$server" "/$path") || { echo "$label: reading $path failed" >&2; return 1; }
  python3 - "$label $path" "$range" "$got" ${wants[$chip]} <<'PY'
import sys
label, top, got, want = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4:]
values = [float(v) for v in got.split(",")]
expected = [min(float(v), top) for v in want]
bad = len(values) != 4 or any(abs(a - b) > 0.01 for a, b in zip(values, expected))
print(("FAIL " if bad else "ok   ") + label + ": got " + got.strip().replace(" ", "") + ", want " + ",".join(map(str, expected)))
sys.exit(1 if bad else 0)
PY
}

# Every converter on the server's net: listed by OWFS's own search, read
# alone at both ranges, then all three after one simultaneous conversion.
check_all() {
  local label=$1 server=$2 chip
  for chip in "${!wants[@]}"; do
    owdir -s "127.0.0.1:$server" / | grep -qx "/$chip" || { echo "FAIL $label: $chip not listed" >&2; status=1; }
    check "$label" "$server" "$chip" "uncached/$chip/volt.ALL" 5.12 || status=1
    check "$label" "$server" "$chip" "uncached/$chip/volt2.ALL" 2.56 || status=1
  done
  owwrite -s "127.0.0.1:$server" /simultaneous/voltage 1 || { echo "FAIL $label: simultaneous conversion" >&2; status=1; }
  for chip in "${!wants[@]}"; do
    check "$label simultaneous" "$server" "$chip" "$chip/volt.ALL" 5.12 || status=1
  done
}

status=0
for adapter in "ds9097u-emulator -d" "ds9097e-emulator --passive"; do
  set -- $adapter
  start_emulator "$1"
  start_owserver "env LD_PRELOAD=$drain" "$2" "$device"
  check_all "$1" "$server"
done

# The DS9490: owserver -u finds the mock USB adapter in the emulator's test
# bed, and the directory lists the converters it found by its own search.
start_owserver "$tools/ds9490-emulator $emulated --" -u
check_all ds9490-emulator "$server"

# The DS2482: owserver --i2c probes every address on the bus, tells a -100
# from a -800 by the channel select and its read-back, and searches each
# channel; the -800 has the converter on channel 5.
for model in "100" "800 --channel 5"; do
  start_owserver "$tools/ds2482-emulator $emulated --model $model --" --i2c=/dev/i2c-1:ALL
  check_all "ds2482-emulator -${model%% *}" "$server"
done
exit $status
