#!/usr/bin/env bash
# Builds the packages from source in a fresh Debian root of its own (12, or
# 13 with QM471_DEBIAN=13), with
# nothing but the source package's Build-Depends from Debian's archive
# (apt-get build-dep, dpkg-buildpackage -b), which proves them complete; then
# installs them into another fresh root of the same release, as on a new user's
# machine, with nothing but what the packages themselves ask for from
# Debian's archive: first the service alone, as on a board without a
# screen (no desktop toolkit comes with it, and its user is made in the
# adapters' groups), then the window. It takes there the README's first
# steps as a user of the dialout group: the scan, `qm471-scan --write` in
# the menu's folder, and the menu's launcher showing the monitor on a real X
# screen, on the DS9490 emulator; and the service's as root and as its own
# user, on the DS2482 emulator. Needs root, debootstrap and Debian's archive; exits 77 (skipped)
# without them. Usage: install_in_fresh_root.sh SOURCE_DIR [SCREENSHOT.png]
set -euo pipefail
src=$(realpath "$1")
shot=${2:-}
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for debootstrap and chroot"; exit 77; }
command -v debootstrap >/dev/null || { echo "skipped: needs debootstrap"; exit 77; }

work=$(mktemp -d /var/tmp/qm471-fresh.XXXXXX)
root="$work/root"
buildroot="$work/buildroot"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  for m in "$root/tmp/.X11-unix" "$root/dev/pts" "$root/proc" "$buildroot/dev/pts" "$buildroot/proc"; do
    mountpoint -q "$m" 2>/dev/null && umount -l "$m"
  done
  # Never into a mount that did not let go.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM  # a test timeout still unmounts and cleans up
fail() { echo "FAIL: $*" >&2; exit 1; }
in_root() { chroot "$root" "$@"; }
# A user's own environment, not the tests' (QT_QPA_PLATFORM and the rest).
as_user() {
  chroot "$root" runuser -u ann -- env -i HOME=/home/ann USER=ann LANG=C.UTF-8 PATH=/usr/bin:/bin \
    DISPLAY="${DISPLAY:-}" "$@"
}

. "$(dirname "$0")/debian_root.sh"

# The build, from a clean copy of the source, with the Build-Depends alone.
fresh_root "$buildroot"
build_in_root "$buildroot"
# The release's own lintian on what was built there.
DEBIAN_FRONTEND=noninteractive chroot "$buildroot" apt-get install -y -qq --no-install-recommends lintian \
  >>"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; fail "installing lintian"; }
report=$(chroot "$buildroot" sh -c 'lintian --pedantic --info --tag-display-limit 0 /build/*.changes' 2>&1 \
  | grep -v "root privileges" || true)
[ -z "$report" ] || { echo "$report" >&2; fail "lintian of Debian $debian_number"; }
mkdir -p "$work/out"
cp "$buildroot"/build/*.deb "$work/out/"
umount -l "$buildroot/dev/pts" "$buildroot/proc"
deb=$(ls "$work"/out/qm471_[0-9]*.deb)
emulators=$(ls "$work"/out/qm471-emulators_[0-9]*.deb)
common=$(ls "$work"/out/qm471-common_[0-9]*.deb)
daemon=$(ls "$work"/out/qm471d_[0-9]*.deb)
echo "built in a fresh Debian $debian_number root from its Build-Depends: $(cd "$work/out" && ls)"

# The user's machine.
fresh_root "$root"
cp "$deb" "$root/tmp/qm471.deb"
cp "$emulators" "$root/tmp/qm471-emulators.deb"
cp "$common" "$root/tmp/qm471-common.deb"
cp "$daemon" "$root/tmp/qm471d.deb"

# Only the packages' Depends: a user who turned Recommends off gets a
# working monitor too. The service alone first, as on a board: nothing of
# Qt Gui or X comes with it.
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends /tmp/qm471-common.deb \
  /tmp/qm471d.deb >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "qm471d does not install"; }
for package in libqt6gui6 libqt6widgets6 libx11-6 libxcb1; do
  in_root dpkg -s "$package" >/dev/null 2>&1 && fail "qm471d alone brought $package in"
done
missing=$(in_root ldd /usr/sbin/qm471d | grep "not found" || true)
[ -z "$missing" ] || fail "qm471d lacks libraries: $missing"
groups=$(in_root id -nG qm471) || fail "no user qm471"
for group in dialout plugdev i2c; do
  grep -qw "$group" <<<"$groups" || fail "qm471 is not in $group: $groups"
done
# Installed again, as an upgrade does: nothing said of a user that is there.
again=$(DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --reinstall --no-install-recommends \
  /tmp/qm471d.deb 2>&1) || fail "qm471d does not install again: $again"
if grep -iE "adduser|already a member" <<<"$again"; then fail "installing qm471d again said: $again"; fi
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends /tmp/qm471.deb \
  >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "the package does not install"; }
# qm471 alone: the monitor and the scan, and nothing of umockdev.
for bin in qm471 qm471-scan; do
  missing=$(in_root ldd "/usr/bin/$bin" | grep "not found" || true)
  [ -z "$missing" ] || fail "$bin lacks libraries: $missing"
done
in_root dpkg -s umockdev libumockdev0 >/dev/null 2>&1 && fail "qm471 alone brought umockdev in"
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends /tmp/qm471-emulators.deb \
  >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "qm471-emulators does not install"; }
for bin in qm471-ds9097u-emulator qm471-ds9097e-emulator qm471-ds9490-emulator qm471-ds2482-emulator; do
  missing=$(in_root ldd "/usr/bin/$bin" | grep "not found" || true)
  [ -z "$missing" ] || fail "$bin lacks libraries: $missing"
done
in_root useradd -m -G dialout ann

out=$(as_user sh -c 'cd && qm471-scan 0 9' 2>&1) || fail "scan of the simulated net: $out"
[ "$out" = "$(printf 'IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok\n1 device on the simulated net')" ] \
  || fail "scan of the simulated net: $out"
# The DS9490 emulator needs umockdev, a Recommends: without it, it says so.
if out=$(as_user qm471-ds9490-emulator -- true 2>&1); then fail "DS9490 emulator ran without umockdev"; fi
grep -q "install the package umockdev" <<<"$out" || fail "DS9490 emulator without umockdev said: $out"

# Of alternatives ("a | b (<< 1:2)") the first this release has, as apt takes it.
recommends=""
for item in $( (dpkg-deb -f "$deb" Recommends; echo ,; dpkg-deb -f "$emulators" Recommends) | tr -d ' \n' | tr ',' ' '); do
  for alternative in ${item//|/ }; do
    name=${alternative%%(*}
    # A name the archive has (a Candidate), not one only mentioned.
    # (Read whole first: grep -q leaving early would fail the pipe.)
    policy=$(in_root apt-cache policy "$name" 2>/dev/null || true)
    if grep -q "Candidate: [^(]" <<<"$policy"; then recommends+=" $name"; break; fi
  done
done
# shellcheck disable=SC2086  # one word a package
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq $recommends >>"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "the package's Recommends ($recommends) do not install"; }
out=$(as_user sh -c 'mkdir -p ~/QM471 && cd ~/QM471 &&
                     qm471-ds9490-emulator --inputs 1,2,3,4 -- qm471-scan 0 6 --write' 2>&1) || fail "USB scan: $out"
grep -q "^IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok" <<<"$out" || fail "USB scan: $out"
ini="$root/home/ann/QM471/QM471ini.txt"
[ -f "$ini" ] || fail "qm471-scan --write made no file"
[ "$(sed -n '2,4p' "$ini" | tr -d '\r' | cut -d' ' -f1)" = "$(printf '0\n6\nIDA:0D00000007A35120')" ] \
  || fail "written file: $(cat -A "$ini")"

# A DS2482-800 on I2C bus 1, the converter on channel 5, as a user of the
# group i2c would meet it (the test bed's /dev/i2c-1 is the user's own).
out=$(as_user sh -c 'qm471-ds2482-emulator --model 800 --channel 5 -- qm471-scan 1 7' 2>&1) || fail "I2C scan: $out"
grep -q "^IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok  channel 5$" <<<"$out" \
  || fail "I2C scan: $out"

# The service as the README sets it up on a board with a DS2482: the scan
# writes /etc/qm471/QM471ini.txt, and qm471d runs as its own user in its
# state folder (which systemd's StateDirectory= makes on a booted system)
# until SIGTERM, leaving a complete record.
in_root qm471-ds2482-emulator --inputs 1,2,3,4 -- sh -c 'cd /etc/qm471 && qm471-scan 1 7 --write' >"$work/scan.log" 2>&1 \
  || { cat "$work/scan.log" >&2; fail "scan into /etc/qm471"; }
in_root install -d -o qm471 -g qm471 /var/lib/qm471
# Its log stands for the journal's stream, so that each line has its
# priority.
: >"$work/qm471d.log"
stream=$(stat -c %d:%i "$work/qm471d.log")
chroot "$root" runuser -u qm471 -- env -i PATH=/usr/sbin:/usr/bin:/bin JOURNAL_STREAM="$stream" sh -c \
  'cd /var/lib/qm471 && qm471-ds2482-emulator --inputs 1,2,3,4 -- sh -c "qm471d --config-dir /etc/qm471 & p=\$!; sleep 3; kill -TERM \$p; wait \$p"' \
  >>"$work/qm471d.log" 2>&1 || { cat "$work/qm471d.log" >&2; fail "qm471d as the user qm471"; }
record=$(ls "$root"/var/lib/qm471/QM471log-*.csv 2>/dev/null | head -1)
[ -n "$record" ] || { cat "$work/qm471d.log" >&2; fail "qm471d wrote no record"; }
[ "$(in_root stat -c %U "${record#"$root"}")" = qm471 ] || fail "the record is not the service user's"
[ "$(sed -n 2p "$record" | cut -d, -f2-6)" = "reading,50,100,150,200" ] || fail "the service's record: $(head -3 "$record")"
grep -q "^<3>" "$work/qm471d.log" && { cat "$work/qm471d.log" >&2; fail "the service reported a problem"; }
grep -q "^<6>Recording to " "$work/qm471d.log" || { cat "$work/qm471d.log" >&2; fail "the service's lines have no priority"; }

# The menu's launcher on a real X screen: the monitor starts in the menu's
# folder, finds the file, and is still showing its window seconds later.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 400); do [ -s "$work/display" ] && break; sleep 0.025; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# A window of that name on the screen within 10 s.
window_shown() {
  for _ in $(seq 200); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}
# Ends the root's processes of that name, and only those: never one of the
# host's (a monitor someone runs there), and never the end of this script.
end_in_root() {
  local pid
  for pid in $(pgrep -x "$1" || true); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then kill "$pid" 2>/dev/null || true; fi
  done
}

# Without the file, the launcher opens the first-run window instead.
mv "$ini" "$work/ini.saved"
as_user qm471-start >"$work/first-run.log" 2>&1 &
first=$!
seen=""
window_shown "^QM471 - first start" && seen=1
end_in_root qm471-first-run
wait "$first" 2>/dev/null || true
[ -n "$seen" ] || { cat "$work/first-run.log" >&2; fail "no first-run window from the launcher without QM471ini.txt"; }
[ ! -e "$ini" ] || fail "the first-run window wrote a file nobody chose"
cp "$work/ini.saved" "$ini" && chown --reference="$(dirname "$ini")" "$ini"

as_user qm471-ds9490-emulator --inputs 1,2,3,4 -- qm471-start >"$work/monitor.log" 2>&1 &
monitor=$!
shown=""
window_shown "^QM471- Read DS2450 ADC" && shown=1
sleep 3
kill -0 "$monitor" 2>/dev/null || { cat "$work/monitor.log" >&2; fail "the monitor ended by itself"; }
[ -n "$shown" ] || { cat "$work/monitor.log" >&2; fail "no monitor window on the screen"; }
[ -n "$shot" ] && import -window root "$shot"
end_in_root qm471
wait "$monitor" 2>/dev/null || true
if grep -qiE "qt\.|could not|cannot|error" "$work/monitor.log"; then cat "$work/monitor.log" >&2; fail "the monitor complained"; fi
echo "installed and used in a fresh Debian $debian_number root: $(basename "$deb")"
