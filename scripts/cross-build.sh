#!/usr/bin/env bash
# Cross-builds the Debian packages for a board's architecture (arm64, armhf)
# in a fresh Debian 12 root of its own, with Debian's cross toolchain and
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
cleanup() {
  for m in "$root/dev/pts" "$root/proc"; do mountpoint -q "$m" 2>/dev/null && umount -l "$m"; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
started=$(date +%s)

mirror=http://deb.debian.org/debian
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  if grep -qiE "release file|resolv|temporary failure|connection|unreachable" "$work/debootstrap.log"; then
    echo "skipped: Debian's archive is out of reach"; exit 77
  fi
  tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"
fi
printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb http://deb.debian.org/debian-security bookworm-security main\n' \
  "$mirror" "$mirror" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance devpts "$root/dev/pts"
chroot "$root" dpkg --add-architecture "$arch"
chroot "$root" apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
tree="$root/build/qm471-${version%-*}"
"$src/tests/packaging/clean_copy.sh" "$src" "$tree"
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -qq --no-install-recommends "crossbuild-essential-$arch" \
  build-essential >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "the cross toolchain"; }
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get build-dep -y -qq -a "$arch" "/build/qm471-${version%-*}" \
  >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "apt-get build-dep -a $arch"; }
chroot "$root" sh -c "cd /build/qm471-${version%-*} && DEB_BUILD_OPTIONS='nocheck parallel=$(nproc)' \
  dpkg-buildpackage -a $arch -b -us -uc" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; fail "dpkg-buildpackage -a $arch"; }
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
wait "$emulator" 2>/dev/null || true
grep -q "^IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok" <<<"$scan" || fail "qm471-scan ($arch): $scan"
echo "$arch: built in ${built} s; under $qemu qm471d recorded $rows rows and qm471-scan found the emulator's converter"
ls -l "$out"
