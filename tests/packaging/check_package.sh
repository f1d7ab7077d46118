#!/usr/bin/env bash
# Builds the Debian source package and its binary packages with
# dpkg-buildpackage in a clean copy of the source, as a build daemon would,
# and checks them as Debian and a user's machine would take them: lintian
# --pedantic --info on the source and every package, hardening-check on every
# program, their files, dependencies and licence, the tools and the service
# running from the unpacked packages, the service's unit, the menu's
# launcher, the desktop entry, the AppStream metainfo and every manual page.
# Usage: check_package.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
upstream=${version%-*}
tree="$work/qm471-$upstream"
"$(dirname "$0")/clean_copy.sh" "$src" "$tree"
tar -C "$work" --exclude="qm471-$upstream/debian" -czf "$work/qm471_$upstream.orig.tar.gz" "qm471-$upstream"
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc >"$work/build.log" 2>&1) \
  || { tail -40 "$work/build.log" >&2; fail "dpkg-buildpackage"; }
changes=$(ls "$work"/qm471_*.changes)
deb=$(ls "$work"/qm471_*_*.deb)
emulators=$(ls "$work"/qm471-emulators_*_*.deb)
common=$(ls "$work"/qm471-common_*_*.deb)
daemon=$(ls "$work"/qm471d_*_*.deb)
ls "$work"/qm471d-dbgsym_*.deb >/dev/null || fail "no debug symbols package"
echo "packages: $(basename "$deb") $(basename "$daemon") $(basename "$common") $(basename "$emulators") and their -dbgsym"

# Debian's own judge, at its strictest: no tag on the source or any package.
report=$(lintian --pedantic --info --tag-display-limit 0 "$changes" 2>&1 | grep -v "root privileges" || true)
[ -z "$report" ] || { echo "$report" >&2; fail "lintian"; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/qm471 ./usr/bin/qm471-start ./usr/bin/qm471-first-run ./usr/bin/qm471-plot \
    ./usr/share/applications/qm471.desktop ./usr/share/applications/qm471-trend.desktop ./usr/share/icons/hicolor/scalable/apps/qm471.svg \
    ./usr/share/metainfo/org.qm471.qm471.metainfo.xml ./usr/share/doc/qm471/copyright \
    ./usr/share/man/man1/qm471.1.gz ./usr/share/man/man1/qm471-start.1.gz; do
  grep -qx -- "$path" <<<"$contents" || fail "missing $path"
done
# The scan and the rule once, where both the window and the service have them.
common_contents=$(dpkg-deb -c "$common" | awk '{print $6}')
for path in ./usr/bin/qm471-scan ./usr/lib/udev/rules.d/60-qm471-ds9490.rules ./usr/share/man/man1/qm471-scan.1.gz \
    ./usr/share/man/man5/qm471.conf.5.gz ./usr/share/doc/qm471-common/copyright; do
  grep -qx -- "$path" <<<"$common_contents" || fail "missing $path in qm471-common"
done
daemon_contents=$(dpkg-deb -c "$daemon" | awk '{print $6}')
for path in ./usr/sbin/qm471d ./usr/share/man/man8/qm471d.8.gz ./usr/share/doc/qm471d/copyright; do
  grep -qx -- "$path" <<<"$daemon_contents" || fail "missing $path in qm471d"
done
# Where the release's debhelper puts units: /lib on Debian 12, /usr/lib on 13.
unit=$(grep -xE '\./(usr/)?lib/systemd/system/qm471d\.service' <<<"$daemon_contents" | head -1)
[ -n "$unit" ] || fail "missing the unit qm471d.service in qm471d"
unit=${unit#./}
for package in "$deb" "$daemon"; do
  dpkg-deb -f "$package" Depends | grep -q "qm471-common (= " || fail "$(basename "$package") does not depend on qm471-common"
done
# A board without a screen gets no desktop toolkit with the service.
daemon_depends=$(dpkg-deb -f "$daemon" Depends)
echo "qm471d depends: $daemon_depends"
grep -qE "libqt6gui|libqt6widgets|libx11|libxcb|libgl" <<<"$daemon_depends" && fail "qm471d pulls in a desktop library"
grep -q "libsystemd0" <<<"$daemon_depends" || fail "qm471d Depends lacks libsystemd0 (shlibdeps)"
emulator_contents=$(dpkg-deb -c "$emulators" | awk '{print $6}')
for path in ./usr/bin/qm471-ds9097u-emulator ./usr/bin/qm471-ds9097e-emulator ./usr/bin/qm471-ds9490-emulator \
    ./usr/bin/qm471-ds2482-emulator \
    ./usr/share/doc/qm471-emulators/copyright; do
  grep -qx -- "$path" <<<"$emulator_contents" || fail "missing $path in qm471-emulators"
done
grep -q "emulator" <<<"$contents" && fail "qm471 carries an emulator"
dpkg-deb -f "$deb" Depends | grep -q umockdev && fail "qm471 depends on umockdev"
dpkg-deb -f "$emulators" Depends | grep -q libumockdev0 || fail "qm471-emulators does not depend on libumockdev0"

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libqt6widgets6 libqt6serialport6 libqt6core6 libusb-1.0-0 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib (shlibdeps)"
done

for package in "$deb" "$daemon" "$common" "$emulators"; do dpkg-deb -x "$package" "$work/root"; done
bin="$work/root/usr/bin"

# Debian's build flags reached every program, each property judged where
# it applies to the program's architecture: branch protection (BTI and PAC,
# which trixie's hardening-check asks of every program) is AArch64's alone;
# control-flow protection is left out everywhere, as bookworm's own C start
# files carry no CET marking, so no program of it can show it.
# (--help ends with status 1: its text is read whole, then searched.)
checks=$(hardening-check --help 2>&1 || true)
branch_check=$(grep -q -- --nobranchprotection <<<"$checks" && echo yes || true)
for program in "$work"/root/usr/bin/* "$work"/root/usr/sbin/*; do
  kind=$(file -b "$program")
  grep -q ELF <<<"$kind" || continue
  skips=(--nocfprotection)
  [ -n "$branch_check" ] && ! grep -q aarch64 <<<"$kind" && skips+=(--nobranchprotection)
  hardening-check "${skips[@]}" --quiet "$program" || fail "hardening-check $(basename "$program")"
done
# The licence: GPL-3.0-or-later, in the machine-readable copyright of each.
for package in qm471 qm471d qm471-common qm471-emulators; do
  grep -q "^License: GPL-3.0-or-later" "$work/root/usr/share/doc/$package/copyright" || fail "$package's licence"
done
[ -f "$work/root/usr/share/doc/qm471/README.md" ] || [ -f "$work/root/usr/share/doc/qm471/README.md.gz" ] \
  || fail "README not shipped"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$work/root/usr/share/metainfo/org.qm471.qm471.metainfo.xml" \
  || fail "metainfo's licence"

# The service: nothing of Qt Gui, Widgets or X11 in what it loads; its unit
# as systemd judges it, on the unpacked program; and a run on the simulated
# converter that SIGTERM ends with the record complete.
loaded=$(ldd "$work/root/usr/sbin/qm471d")
grep -qE "Qt6Gui|Qt6Widgets|libX11|libxcb|libGL" <<<"$loaded" && fail "qm471d loads: $loaded"
sed "s|/usr/sbin/qm471d|$work/root/usr/sbin/qm471d|" "$work/root/$unit" >"$work/qm471d.service"
systemd-analyze verify --man=no "$work/qm471d.service" || fail "systemd-analyze verify on the unit"
mkdir -p "$work/etc" "$work/state"
cp "$work/root/usr/share/doc/qm471/examples/QM471ini.txt" "$work/etc/"
(cd "$work/state" && exec "$work/root/usr/sbin/qm471d" --config-dir "$work/etc" 2>"$work/qm471d.log") &
service=$!
for _ in $(seq 100); do [ "$(cat "$work"/state/QM471log-*.csv 2>/dev/null | wc -l)" -ge 3 ] && break; sleep 0.05; done
kill -TERM "$service"
wait "$service" || fail "qm471d ended with $? on SIGTERM: $(cat "$work/qm471d.log")"
record=$(ls "$work"/state/QM471log-*.csv)
[ "$(head -1 "$record")" = "time,event,A,B,C,D,A_V,B_V,C_V,D_V,A_class,B_class,C_class,D_class,note" ] || fail "record header"
[ "$(sed -n 2p "$record" | cut -d, -f2)" = reading ] || fail "the record does not start with a reading: $(head -3 "$record")"
[ "$(tail -c 1 "$record" | od -An -c | tr -d ' ')" = '\n' ] || fail "the record ends in a partial row"
# Standard error is no journal here: plain lines, without a priority.
grep -qx "Recording to $record" "$work/qm471d.log" || fail "qm471d's lines: $(cat "$work/qm471d.log")"
"$work/root/usr/sbin/qm471d" --help | grep -q "^Usage: qm471d" || fail "qm471d --help"
"$bin/qm471-scan" --help | grep -q "^Usage: qm471-scan PORT TYPE" || fail "qm471-scan --help"
"$bin/qm471-scan" 0 9 | grep -qx "IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok" \
  || fail "qm471-scan on the simulated net"
# The trend's picture of a record, drawn without a display.
mkdir -p "$work/record"
printf '%s\n' "time,event,A,B,C,D,A_V,B_V,C_V,D_V,A_class,B_class,C_class,D_class,note" \
  "2026-12-24T14:00:00.000+01:00,reading,50,100,150,200,1,2,3,4,S,M,M,M," \
  "2026-12-24T14:00:10.000+01:00,reading,60,100,150,200,1.2,2,3,4,S,M,M,M," >"$work/record/QM471log-20261224-140000.csv"
env -u DISPLAY -u QT_QPA_PLATFORM "$bin/qm471-plot" "$work/record" --png "$work/trend.png" --size 400x300 \
  || fail "qm471-plot --png"
[ "$(file -b "$work/trend.png" | cut -d, -f1-2)" = "PNG image data, 400 x 300" ] || fail "qm471-plot drew $(file -b "$work/trend.png")"
"$bin/qm471-ds9097u-emulator" --help | grep -q "DS9097U" || fail "emulator --help"
# The packaged DS2482 emulator and scan together: a -800's channel in the line.
"$bin/qm471-ds2482-emulator" --model 800 --channel 5 -- "$bin/qm471-scan" 1 7 \
  | grep -qx "IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok  channel 5" \
  || fail "qm471-scan on the packaged DS2482 emulator"

# The launcher starts the monitor beside it in ~/QM471, made if missing, and
# takes over once a file the earlier launcher kept in ~/.config/qm471: a
# stand-in monitor says where it was started.
printf '#!/bin/sh\npwd\n' >"$bin/qm471"
mkdir -p "$work/home/.config/qm471"
printf 'old file\r\n' >"$work/home/.config/qm471/QM471ini.txt"
started=$(env -u XDG_CONFIG_HOME HOME="$work/home" "$bin/qm471-start")
[ "$started" = "$work/home/QM471" ] || fail "launcher started in '$started'"
[ "$(cat "$work/home/QM471/QM471ini.txt")" = "$(printf 'old file\r')" ] || fail "the old file was not moved"
[ ! -e "$work/home/.config/qm471/QM471ini.txt" ] || fail "the old file was copied, not moved"
printf 'older file\r\n' >"$work/home/.config/qm471/QM471ini.txt"
started=$(env -u XDG_CONFIG_HOME HOME="$work/home" "$bin/qm471-start")
[ "$started" = "$work/home/QM471" ] || fail "launcher started in '$started' the second time"
[ "$(cat "$work/home/QM471/QM471ini.txt")" = "$(printf 'old file\r')" ] || fail "a file in ~/QM471 was overwritten"

for entry in qm471 qm471-trend; do
  desktop-file-validate "$work/root/usr/share/applications/$entry.desktop" || fail "desktop entry $entry"
done
# AppStream 1.0 (Debian 13) warns of the home page the project does not
# have yet; nothing else may be said.
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.qm471.qm471.metainfo.xml" >"$work/as.log" 2>&1 \
  || ! grep -E '^[EW]:' "$work/as.log" | grep -qv 'url-homepage-missing' || { cat "$work/as.log" >&2; fail "metainfo"; }
for adapter in DS9097U DS9097E DS9490 DS2482; do
  grep -q "$adapter" "$work/root/usr/share/metainfo/org.qm471.qm471.metainfo.xml" || fail "metainfo does not name $adapter"
done
for page in qm471 qm471-plot qm471-scan qm471-start qm471-first-run qm471-ds9097u-emulator qm471-ds9097e-emulator qm471-ds9490-emulator \
    qm471-ds2482-emulator qm471d qm471.conf; do
  file=$(ls "$work"/root/usr/share/man/man*/"$page".[158].gz)
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err" \
    || fail "man $page"
  [ ! -s "$work/$page.err" ] || { cat "$work/$page.err" >&2; fail "man $page warns"; }
  grep -q "NAME" "$work/$page.txt" || fail "man $page renders nothing"
done
echo "package checks passed"
