#!/usr/bin/env bash
# Installs the Debian packages the project needs (on Debian 12 or 13), only
# those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf
  qt6-base-dev qt6-serialport-dev libgl-dev libusb-1.0-0-dev libsystemd-dev libmosquitto-dev libmicrohttpd-dev libcrypt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core fonts-liberation
  xvfb xauth x11-utils imagemagick openbox xdotool
  dpkg-dev debhelper devscripts fakeroot file desktop-file-utils appstream man-db groff-base debootstrap lintian
  owserver ow-shell python3 umockdev libumockdev-dev mosquitto mosquitto-clients openssl qemu-user-static
  prometheus curl chromium chromium-driver
  libqcustomplot-dev gnuplot-nox
  at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0
  clang qemu-system-x86 qemu-utils e2fsprogs
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
updated=
install() {
  local missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  [ -n "$updated" ] || "${sudo_cmd[@]}" apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install "${packages[@]}"
# Debian 13 keeps Liberation Sans Narrow, the window's caption font, in a
# package of its own (Debian 12's fonts-liberation has it).
narrow=$(apt-cache policy fonts-liberation-sans-narrow 2>/dev/null || true)
if grep -q "Candidate: [^(]" <<<"$narrow"; then
  install fonts-liberation-sans-narrow
fi
# The fuzzers' runtime, named by the release's clang version.
v="$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)"
install "libclang-rt-$v-dev"
