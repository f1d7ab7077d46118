#!/usr/bin/env bash
# Cross-builds the Debian packages for a board's architecture (arm64, armhf)
# in a fresh Debian root of its own (12, or 13 with QM471_DEBIAN=13), with
# Debian's cross toolchain and
# the Build-Depends of that architecture, and runs qm471d (on the simulated
# converter) and qm471-scan (on the DS9097U emulator) from those packages
# under qemu-user. Needs root, debootstrap, qemu-user and Debian's archive;
# exits 77 (skipped) without them.
# Usage: scripts/cross-build.sh ARCH [OUT_DIR]
set -euo pipefail
arch=${1:?usage: cross-build.sh ARCH [OUT_DIR]}
src=$(realpath "$(dirname "$0")/..")
out=$(realpath -m "${2:-$src/build/cross-$arch}")
case "$arch" in
  arm64) qemu=qemu-aarch64-static ;;
  armhf) qemu=qemu-arm-static ;;
  *) echo "unknown architecture $arch (arm64 or armhf)" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for debootstrap and chroot"; exit 77; }
command -v debootstrap >/dev/null || { echo "skipped: needs debootstrap"; exit 77; }
command -v "$qemu" >/dev/null || { echo "skipped: needs $qemu (qemu-user-static)"; exit 77; }

work=$(mktemp -d /var/tmp/qm471-cross.XXXXXX)
root="$work/root"
# Whatever runs in the root (the emulator and qm471d under qemu-user, which
# a signal to the chroot's process may not reach) ends with the script.
end_in_root() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  return 0
}
cleanup() {
  end_in_root
  for m in "$root/dev/pts" "$root/proc"; do mountpoint -q "$m" 2>/dev/null && umount -l "$m"; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
started=$(date +%s)

. "$src/tests/packaging/debian_root.sh"
fresh_root "$root" "$arch"
build_in_root "$root" "$arch"
mkdir -p "$out"
cp "$root"/build/*_"$arch".deb "$out/"
built=$(( $(date +%s) - started ))

# The board's programs under qemu-user, inside the root, which has that
# architecture's libraries from the Build-Depends: the packages unpacked
# into it, and qemu's static build beside them.
run=/opt/qm471
for package in qm471d qm471-common qm471-emulators; do
  dpkg-deb -x "$(ls "$out/${package}_"[0-9]*_"$arch".deb)" "$root$run"
done
cp "$(command -v "$qemu")" "$root/usr/bin/"
in_board() { chroot "$root" "/usr/bin/$qemu" "$@"; }
mkdir -p "$root/service"
cp "$src/demo/QM471ini.txt" "$root/service/"
chroot "$root" sh -c "cd /service && exec /usr/bin/$qemu $run/usr/sbin/qm471d" 2>"$work/qm471d.log" &
service=$!
for _ in $(seq 300); do [ "$(cat "$root"/service/QM471log-*.csv 2>/dev/null | wc -l)" -ge 3 ] && break; sleep 0.1; done
kill -TERM "$service"
wait "$service" || fail "qm471d ($arch) ended with $?: $(cat "$work/qm471d.log")"
rows=$(($(cat "$root"/service/QM471log-*.csv | wc -l) - 1))
[ "$rows" -ge 2 ] || fail "qm471d ($arch) recorded $rows rows"

# The scan on port 0 (/dev/ttyUSB0, in the root the emulator's
# pseudo-terminal) finds the emulator's converter.
[ -e "$root/dev/ptmx" ] || ln -s pts/ptmx "$root/dev/ptmx"
in_board "$run/usr/bin/qm471-ds9097u-emulator" --inputs 1,2,3,4 >"$work/emulator.out" 2>&1 &
emulator=$!
for _ in $(seq 300); do grep -q "^/dev/pts/" "$work/emulator.out" 2>/dev/null && break; sleep 0.1; done
pty=$(grep -m1 "^/dev/pts/" "$work/emulator.out" || true)
[ -n "$pty" ] || fail "the $arch emulator gave no pseudo-terminal: $(cat "$work/emulator.out")"
rm -f "$root/dev/ttyUSB0"
ln -s "$pty" "$root/dev/ttyUSB0"
scan=$(in_board "$run/usr/bin/qm471-scan" 0 5 2>&1) || { kill "$emulator"; fail "qm471-scan ($arch): $scan"; }
kill "$emulator" 2>/dev/null || true
end_in_root
wait "$emulator" 2>/dev/null || true
grep -q "^IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok" <<<"$scan" || fail "qm471-scan ($arch): $scan"
echo "$arch: built in ${built} s; under $qemu qm471d recorded $rows rows and qm471-scan found the emulator's converter"
ls -l "$out"
