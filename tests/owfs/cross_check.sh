#!/usr/bin/env bash
# An independent 1-Wire master (OWFS) reads the converter through each
# adapter emulator: it speaks DS2480B, the passive adapter and the DS2490
# (through libusb, in the DS9490 emulator's umockdev test bed) and the DS2482
# (through i2c-dev, in the DS2482 emulator's test bed) its own way
# and checks every CRC16 and read-back, so wrong replies or a wrong device
# model show as failed reads or wrong volts.
# Usage: cross_check.sh EMULATOR_DIR   (the build's emulators/ folder)
set -euo pipefail
tools="$1"
command -v owserver >/dev/null && command -v owread >/dev/null || {
  echo "owserver and owread are missing: run scripts/install-deps.sh" >&2
  exit 1
}

work=$(mktemp -d)
pids=()
# Each emulator and each owserver leads a process group of its own (setsid):
# an owserver runs inside its test bed's wrapper, and ending the wrapper
# alone would leave it running.
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

inputs=(1.01 2.01 3.01 4.01)
id=20.51A307000000

# Sets `device` to the emulator's pseudo-terminal once it is up.
start_emulator() {
  local name=$1
  setsid "$tools/$name" --inputs "$(IFS=,; echo "${inputs[*]}")" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 50); do
    [ -s "$work/$name.out" ] && { device=$(head -1 "$work/$name.out"); return; }
    sleep 0.1
  done
  echo "$name did not start" >&2
  exit 1
}

# owserver on a free TCP port for an adapter; sets `server` to the port.
# Arguments: what goes before owserver (a test bed to run it in), then its
# adapter options.
start_owserver() {
  local prefix=$1 port
  shift
  for port in $(shuf -i 20000-60000 -n 20); do
    setsid $prefix owserver --foreground --error_level=0 "$@" -p "127.0.0.1:$port" >"$work/owserver-$port.log" 2>&1 &
    local pid=$!
    for _ in $(seq 50); do
      if owdir -s "127.0.0.1:$port" / >/dev/null 2>&1; then
        pids+=("$pid")
        server=$port
        return
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  echo "owserver did not start with $*" >&2
  exit 1
}

# Each reading within 10 mV of what the emulator's inputs hold (clipped to
# the range the file reads at).
check() {
  local label=$1 server=$2 file=$3 range=$4 got
  got=$(owread -s "127.0.0.1:$server" "/uncached/$id/$file") || { echo "$label: reading $file failed" >&2; return 1; }
  python3 - "$label $file" "$range" "$got" "${inputs[@]}" <<'PY'
import sys
label, top, got, want = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4:]
values = [float(v) for v in got.split(",")]
expected = [min(float(v), top) for v in want]
bad = len(values) != 4 or any(abs(a - b) > 0.01 for a, b in zip(values, expected))
print(("FAIL " if bad else "ok   ") + label + ": got " + got.strip().replace(" ", "") + ", want " + ",".join(map(str, expected)))
sys.exit(1 if bad else 0)
PY
}

status=0
for adapter in "ds9097u-emulator -d" "ds9097e-emulator --passive"; do
  set -- $adapter
  start_emulator "$1"
  start_owserver "" "$2" "$device"
  check "$1" "$server" volt.ALL 5.12 || status=1
  check "$1" "$server" volt2.ALL 2.56 || status=1
done

# The DS9490: owserver -u finds the mock USB adapter in the emulator's test
# bed, and the directory lists the converter it found by its own search.
start_owserver "$tools/ds9490-emulator --inputs $(IFS=,; echo "${inputs[*]}") --" -u
owdir -s "127.0.0.1:$server" / | grep -qx "/$id" || { echo "FAIL ds9490-emulator: $id not listed" >&2; status=1; }
check ds9490-emulator "$server" volt.ALL 5.12 || status=1
check ds9490-emulator "$server" volt2.ALL 2.56 || status=1

# The DS2482: owserver --i2c probes every address on the bus, tells a -100
# from a -800 by the channel select and its read-back, and searches each
# channel; the -800 has the converter on channel 5.
for model in "100" "800 --channel 5"; do
  start_owserver "$tools/ds2482-emulator --inputs $(IFS=,; echo "${inputs[*]}") --model $model --" --i2c=/dev/i2c-1:ALL
  label="ds2482-emulator -${model%% *}"
  owdir -s "127.0.0.1:$server" / | grep -qx "/$id" || { echo "FAIL $label: $id not listed" >&2; status=1; }
  check "$label" "$server" volt.ALL 5.12 || status=1
  check "$label" "$server" volt2.ALL 2.56 || status=1
done
exit $status
