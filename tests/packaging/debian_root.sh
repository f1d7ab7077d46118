# Sourced: a fresh Debian root and the packages built in it from a clean
# copy of the source, for the fresh-root test, the cross-build and the
# booted proof. Needs $work (scratch, which the caller cleans), $src (the
# source tree) and fail(); $QM471_DEBIAN names the release, 12 (the
# default) or 13.

debian_mirror=http://deb.debian.org/debian
debian_number=${QM471_DEBIAN:-12}
case "$debian_number" in
  12) debian_release=bookworm ;;
  13) debian_release=trixie ;;
  *) echo "QM471_DEBIAN must be 12 or 13, not $debian_number" >&2; exit 2 ;;
esac

# Whether the archive answers for the release: asked directly, not guessed
# from a failure's words.
archive_answers() {
  local tries
  for tries in 1 2 3; do
    curl -sfI -m 20 "$debian_mirror/dists/$debian_release/Release" >/dev/null && return 0
    sleep 2
  done
  return 1
}

# A minimal root of the release at $1 with the archive as its source; with $2,
# that architecture too (a cross-build's). A debootstrap that fails is tried
# once more (several tests fetch at once); exits 77 only when the archive
# itself does not answer.
fresh_root() {
  [ -n "$1" ] || fail "no root given"
  local attempt
  for attempt in 1 2; do
    # What a failed attempt left is not a root.
    [ "$attempt" -eq 1 ] || rm -rf "${1:?}"/*
    debootstrap --variant=minbase ${3:+--include="$3"} "$debian_release" "$1" "$debian_mirror" \
      >"$work/debootstrap.log" 2>&1 && break
    if ! archive_answers; then
      echo "skipped: Debian's archive ($debian_mirror, $debian_release) does not answer"; exit 77
    fi
    [ "$attempt" -eq 1 ] || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
  done
  local r=$debian_release
  printf 'deb %s %s main\ndeb %s %s-updates main\ndeb http://deb.debian.org/debian-security %s-security main\n' \
    "$debian_mirror" "$r" "$debian_mirror" "$r" "$r" >"$1/etc/apt/sources.list"
  rm -f "$1/etc/apt/sources.list.d/debian.sources"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  mount -t proc proc "$1/proc"
  mount -t devpts -o newinstance devpts "$1/dev/pts"
  [ -z "${2:-}" ] || chroot "$1" dpkg --add-architecture "$2"
  chroot "$1" apt-get update -qq >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }
}

# The binary packages built in the root $1 from a clean copy of the source
# with its Build-Depends alone (of architecture $2 with Debian's cross
# toolchain, when given); they land in $1/build.
build_in_root() {
  local root=$1 arch=${2:-} version tree
  version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
  tree="/build/qm471-${version%-*}"
  "$src/tests/packaging/clean_copy.sh" "$src" "$root$tree"
  if [ -n "$arch" ]; then
    DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -qq --no-install-recommends \
      "crossbuild-essential-$arch" build-essential >>"$work/apt.log" 2>&1 \
      || { tail -30 "$work/apt.log" >&2; fail "the cross toolchain"; }
  fi
  DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get build-dep -y -qq ${arch:+-a "$arch"} "$tree" \
    >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "apt-get build-dep ${arch:+-a $arch}"; }
  chroot "$root" sh -c "cd $tree && DEB_BUILD_OPTIONS='nocheck parallel=$(nproc)' dpkg-buildpackage ${arch:+-a $arch} -b -us -uc" \
    >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; fail "dpkg-buildpackage ${arch:+-a $arch} in a fresh root"; }
}
