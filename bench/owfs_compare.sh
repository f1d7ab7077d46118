#!/usr/bin/env bash
# OWFS beside the service on nets of 1, 4, 10 and 20 DS2450s, both with the
# emulators' timing and on the same emulators in the same run: the wall time
# of one fresh reading of every converter's four volts. OWFS reads each
# converter uncached (its own conversion and read): its cached reads after a
# simultaneous conversion give the cache's values for the volatile timeout,
# not the net's. The service's cycle is bench_serial's and bench_usb's. Then
# how many converters each adapter reads within a tick of 300 ms, from the
# service's cycles of 1 and 20 converters.
# Usage: owfs_compare.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-5}
emulators="$build/emulators"
sizes=(1 4 10 20)
source "$(dirname "$0")/../tests/owfs/owserver.sh"

# The bench's further converters (its RomNumber): the emulator's --converter
# ID and OWFS's name for it, one line each.
further() {
  python3 - "$1" <<'PY'
import sys
def crc8(data):
    crc = 0
    for byte in data:
        for _ in range(8):
            mix = (crc ^ byte) & 1
            crc >>= 1
            if mix:
                crc ^= 0x8C
            byte >>= 1
    return crc
for i in range(1, int(sys.argv[1])):
    rom = [0x20, i, 0x42, 0, 0, 0, 0]
    rom.append(crc8(rom))
    print("".join("%02X" % b for b in reversed(rom)), "20." + "".join("%02X" % b for b in rom[1:7]))
PY
}

# The mean wall time, in milliseconds, of reading every converter once.
time_rounds() {
  local names=("$@") start end name
  for name in "${names[@]}"; do owread -s "127.0.0.1:$server" "/uncached/$name/volt.ALL" >/dev/null; done  # its first look
  start=$(date +%s%N)
  for _ in $(seq "$rounds"); do
    for name in "${names[@]}"; do owread -s "127.0.0.1:$server" "/uncached/$name/volt.ALL" >/dev/null; done
  done
  end=$(date +%s%N)
  echo "scale=1; ($end - $start) / 1000000 / $rounds" | bc
}

declare -A owfs
for n in "${sizes[@]}"; do
  options=(--inputs 1.01,2.01,3.01,4.01 --timing)
  names=(20.51A307000000)
  while read -r id name; do
    options+=(--converter "$id:1.01,2.01,3.01,4.01")
    names+=("$name")
  done < <(further "$n")
  for serial in "DS9097U ds9097u-emulator -d" "DS9097E ds9097e-emulator --passive"; do
    set -- $serial
    setsid "$emulators/$2" "${options[@]}" >"$work/$1-$n.out" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/$1-$n.out" ] && break; sleep 0.1; done
    # A real port's drain on the pseudo-terminal (tests/owfs/SerialDrain.cpp).
    start_owserver "env LD_PRELOAD=$build/tests/libowfs_serial_drain.so" "$3" "$(head -1 "$work/$1-$n.out")"
    owfs[$1/$n]=$(time_rounds "${names[@]}")
  done
  start_owserver "$emulators/ds9490-emulator ${options[*]} --" -u
  owfs[DS9490/$n]=$(time_rounds "${names[@]}")
  start_owserver "$emulators/ds2482-emulator ${options[*]} --" --i2c=/dev/i2c-1:ALL
  owfs[DS2482-100/$n]=$(time_rounds "${names[@]}")
done

# The service's cycles, as JSON, into one table beside OWFS's.
"$build/bench/bench_serial" --benchmark_filter='timing:1/line_limit:0/converters:[1-9][0-9]*/overdrive:0' \
  --benchmark_format=json 2>/dev/null >"$work/serial.json"
"$build/bench/bench_usb" --benchmark_filter='ServiceCycle(Ds9490|Ds2482/timing:1/model:100).*overdrive:0' \
  --benchmark_format=json 2>/dev/null >"$work/usb.json"
for key in "${!owfs[@]}"; do echo "$key ${owfs[$key]}"; done >"$work/owfs.txt"
python3 - "$work/serial.json" "$work/usb.json" "$work/owfs.txt" <<'PY'
import json, re, sys
service = {}
for path in sys.argv[1:3]:
    for b in json.load(open(path))["benchmarks"]:
        name = b["name"]
        n = int(re.search(r"converters:(\d+)", name).group(1))
        if "type:5" in name: adapter = "DS9097U"
        elif "type:1" in name: adapter = "DS9097E"
        elif "Ds9490" in name: adapter = "DS9490"
        else: adapter = "DS2482-100"
        service[adapter, n] = (b["real_time"], b.get("dropped", 0))
owfs = {}
for line in open(sys.argv[3]):
    key, ms = line.split()
    adapter, n = key.split("/")
    owfs[adapter, int(n)] = float(ms)
print("%-11s %4s %14s %11s %7s" % ("adapter", "N", "service ms", "OWFS ms", "ratio"))
for adapter in ("DS9097U", "DS9097E", "DS9490", "DS2482-100"):
    for n in (1, 4, 10, 20):
        if (adapter, n) not in service: continue
        ms, dropped = service[adapter, n]
        theirs = owfs.get((adapter, n))
        ratio = "%.2f" % (ms / theirs) if theirs else "-"
        print("%-11s %4d %14.1f %11s %7s%s" % (adapter, n, ms, "%.1f" % theirs if theirs else "-", ratio,
                                                "  (%d readings dropped)" % dropped if dropped else ""))
print("\nConverters read within one 300 ms tick (from the cycles of 1 and 20):")
for adapter in ("DS9097U", "DS9097E", "DS9490", "DS2482-100"):
    if (adapter, 1) in service and (adapter, 20) in service:
        one, twenty = service[adapter, 1][0], service[adapter, 20][0]
        each = (twenty - one) / 19
        print("%-11s %3d  (%.1f ms, and %.1f ms for each further converter)" % (adapter, 1 + int((300 - one) // each), one, each))
PY
