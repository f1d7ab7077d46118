#!/usr/bin/env bash
# qm471d under a booted systemd: a Debian guest (12, or 13 with
# QM471_DEBIAN=13) under qemu-system-x86_64 with the packages built for
# that release installed, the DS9097U emulator on this host wired to the
# guest's second serial port, and a second emulator behind a USB serial
# adapter that the test plugs in, pulls and plugs back through qemu's
# monitor. Inside, guest_proof.sh checks with systemctl and journalctl:
# enable --now gives READY and rows; a reload applies a changed qm471.conf;
# SIGSTOP gets the service restarted by its watchdog; stop leaves a whole
# last row and status 0; after a reboot the service is running again with
# the earlier records kept; an adapter that appears after the start is read
# without a restart; a pulled adapter is one journal line at its priority,
# and the readings come back when it returns.
# The guest's image is built once and kept in $QM471_VM_CACHE (default
# /var/cache/qm471-vm), outside the checkout. TCG, unless QM471_VM_KVM=1
# (this machine's /dev/kvm does not boot a stock Debian kernel). Exits 77
# (skipped) without root, qemu-system-x86_64, debootstrap or the archive.
# Usage: boot_proof.sh SOURCE_DIR DS9097U_EMULATOR
set -euo pipefail
src=$(realpath "$1")
emulator=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for debootstrap and chroot"; exit 77; }
for tool in qemu-system-x86_64 qemu-img debootstrap mke2fs python3; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done

work=$(mktemp -d /var/tmp/qm471-boot.XXXXXX)
buildroot="$work/buildroot"
qemu=""
emulators=()
cleanup() {
  [ -n "$qemu" ] && kill -KILL "$qemu" 2>/dev/null
  for pid in "${emulators[@]}"; do kill -KILL -- "-$pid" 2>/dev/null; done
  for m in "$buildroot/dev/pts" "$buildroot/proc" "${image_dir:-/nonexistent}/dev/pts" "${image_dir:-/nonexistent}/proc"; do
    mountpoint -q "$m" 2>/dev/null && umount -l "$m"
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
clock() { date +%s; }
started=$(clock)

. "$(dirname "$0")/debian_root.sh"
cache="${QM471_VM_CACHE:-/var/cache/qm471-vm}/debian$debian_number"

# The guest's unit that runs the proof from the host's shared folder. The
# folder's virtio channel may come after the unit starts: the mount is
# tried for a minute, and a guest that never gets it powers off, for the
# host to judge at once rather than at its deadline.
proof_unit='[Unit]
Description=The proof'"'"'s script from the host'"'"'s shared folder
After=local-fs.target systemd-udev-settle.service
[Service]
Type=oneshot
ExecStart=/bin/sh -c '"'"'mkdir -p /proof; for i in $$(seq 120); do mount -t 9p -o trans=virtio,version=9p2000.L proof /proof 2>/dev/null && exec /bin/sh /proof/guest_proof.sh; sleep 0.5; done; echo "the shared folder never came"; systemctl poweroff'"'"'
StandardOutput=journal+console
StandardError=journal+console
TimeoutStartSec=infinity
[Install]
WantedBy=multi-user.target'

# The packages for the release, from its Build-Depends alone.
fresh_root "$buildroot"
build_in_root "$buildroot"
share="$work/share"
mkdir -p "$share/debs" "$share/out" "$share/in"
cp "$buildroot"/build/qm471d_*.deb "$buildroot"/build/qm471-common_*.deb "$share/debs/"
umount -l "$buildroot/dev/pts" "$buildroot/proc"
built=$(( $(clock) - started ))

# The guest's image: a minimal system with systemd, a kernel and what the
# packages depend on (installed once with them, then the packages purged:
# each run installs them anew, offline). A unit mounts the shared folder
# at boot and runs the proof script from it.
make_image() {
  image_dir="$work/image"
  fresh_root "$image_dir"
  cp "$share"/debs/*.deb "$image_dir/tmp/"
  local debs
  debs=$(cd "$image_dir" && ls tmp/*.deb | sed 's|^|/|')
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive chroot "$image_dir" apt-get install -y -qq --no-install-recommends \
    systemd-sysv udev kmod linux-image-amd64 procps $debs \
    >>"$work/apt.log" 2>&1 || { tail -30 "$work/apt.log" >&2; fail "the guest's packages"; }
  chroot "$image_dir" dpkg --purge qm471d qm471-common >>"$work/apt.log" 2>&1
  rm -f "$image_dir"/tmp/*.deb
  printf '/dev/vda / ext4 defaults 0 1\n' >"$image_dir/etc/fstab"
  echo qm471-proof >"$image_dir/etc/hostname"
  printf 'virtio_pci\nvirtio_blk\next4\n' >>"$image_dir/etc/initramfs-tools/modules"
  chroot "$image_dir" update-initramfs -u >>"$work/apt.log" 2>&1 || fail "update-initramfs"
  printf '%s\n' "$proof_unit" >"$image_dir/etc/systemd/system/qm471-proof.service"
  chroot "$image_dir" systemctl enable qm471-proof.service >/dev/null 2>&1
  chroot "$image_dir" systemctl mask getty@tty1.service serial-getty@ttyS0.service >/dev/null 2>&1 || true
  umount -l "$image_dir/dev/pts" "$image_dir/proc"
  rm -f "$image_dir/etc/resolv.conf"
  mkdir -p "$cache.new"
  cp "$image_dir"/boot/vmlinuz-* "$cache.new/vmlinuz"
  cp "$image_dir"/boot/initrd.img-* "$cache.new/initrd.img"
  mke2fs -q -t ext4 -d "$image_dir" -L root "$cache.new/root.img" 4G || fail "mke2fs"
  echo "$depends" >"$cache.new/depends"
  rm -rf "$cache"
  mv "$cache.new" "$cache"
}
image_started=$(clock)
# Made anew when the packages depend on other packages than those the kept
# image was made for (it installs them offline), or its proof unit changed.
depends=$({ for deb in "$share"/debs/*.deb; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' | sed 's/^ *//' |
  sort -u; printf '%s\n' "$proof_unit"; } | sha256sum | cut -d' ' -f1)
[ -f "$cache/root.img" ] && [ "$(cat "$cache/depends" 2>/dev/null)" = "$depends" ] || make_image
image=$(( $(clock) - image_started ))

# Two emulators on this host: one for the guest's second serial port, one
# behind the USB serial adapter plugged in later. Not in a subshell: the
# cleanup ends what `emulators` holds.
start_emulator() {
  local out="$work/emulator-$1.out"
  setsid "$emulator" --inputs "$2" >"$out" 2>"$work/emulator-$1.err" &
  emulators+=($!)
  for _ in $(seq 100); do grep -q "^/dev/pts/" "$out" 2>/dev/null && break; sleep 0.1; done
  pty=$(grep -m1 "^/dev/pts/" "$out") || fail "the emulator gave no pseudo-terminal"
}
start_emulator serial 1,2,3,4
serial_pty=$pty
start_emulator usb 4,3,2,1
usb_pty=$pty

cp "$(dirname "$0")/guest_proof.sh" "$share/"
# qemu's monitor, for what a person does with the cable.
qmp() {
  python3 - "$work/qmp.sock" "$1" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rw")
f.readline()
for command in ({"execute": "qmp_capabilities"}, json.loads(sys.argv[2])):
    f.write(json.dumps(command) + "\n"); f.flush()
    while True:
        answer = json.loads(f.readline())
        if "return" in answer or "error" in answer:
            break
    if "error" in answer:
        sys.exit("qmp: " + json.dumps(answer["error"]))
PY
}
plug() {
  qmp '{"execute":"device_add","arguments":{"driver":"usb-serial","chardev":"late","id":"late0","bus":"xhci.0"}}'
}
# What the guest saw, where a check failed: its console and the journal.
guest() {
  tail -60 "$work/console.log" >&2
  for f in "$share"/out/journal-*.txt; do [ -f "$f" ] && { echo "== $f" >&2; cat "$f" >&2; }; done
  fail "$1"
}
# One boot of the guest, from a fresh overlay, to its poweroff; the wait
# status of qemu.
boot() {
  rm -f "$work/overlay.qcow2" "$work/qmp.sock" "$work/console.log"
  rm -rf "$share/out" "$share/in"
  mkdir -p "$share/out" "$share/in"
  qemu-img create -q -f qcow2 -F raw -b "$cache/root.img" "$work/overlay.qcow2"
  accel=tcg
  [ "${QM471_VM_KVM:-0}" = 1 ] && accel=kvm
  qemu-system-x86_64 -machine q35 -accel "$accel" -m 1536 -smp 2 -display none -monitor none \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 quiet net.ifnames=0" \
    -drive "file=$work/overlay.qcow2,if=virtio,format=qcow2" \
    -virtfs "local,path=$share,mount_tag=proof,security_model=none,id=proof" \
    -serial "file:$work/console.log" \
    -chardev "serial,id=adapter,path=$serial_pty" -device isa-serial,chardev=adapter \
    -device qemu-xhci,id=xhci \
    -qmp "unix:$work/qmp.sock,server=on,wait=off" \
    >"$work/qemu.log" 2>&1 &
  qemu=$!
  for _ in $(seq 100); do [ -S "$work/qmp.sock" ] && break; sleep 0.1; done
  # The USB adapter's line, once the guest's kernel runs.
  for _ in $(seq 600); do [ -s "$work/console.log" ] && break; kill -0 "$qemu" 2>/dev/null || break; sleep 0.1; done
  qmp "{\"execute\":\"chardev-add\",\"arguments\":{\"id\":\"late\",\"backend\":{\"type\":\"serial\",\"data\":{\"device\":\"$usb_pty\"}}}}" \
    || { kill -0 "$qemu" 2>/dev/null && fail "the USB adapter's line"; }
  # The guest asks for the cable's moves by a file in the shared folder and
  # waits for the answer; it writes its checks to out/results.
  deadline=$(( $(clock) + ${QM471_BOOT_PROOF_SECONDS:-1500} ))
  while kill -0 "$qemu" 2>/dev/null; do
    [ "$(clock)" -lt "$deadline" ] || guest "the guest did not finish in time"
    for ask in plug pull return; do
      [ -f "$share/out/ask-$ask" ] && [ ! -f "$share/in/done-$ask" ] || continue
      case $ask in
        plug | return) plug ;;
        pull) qmp '{"execute":"device_del","arguments":{"id":"late0"}}' ;;
      esac
      touch "$share/in/done-$ask"
    done
    sleep 0.5
  done
  local status=0
  wait "$qemu" || status=$?
  qemu=""
  return "$status"
}
# qemu's own crash (TCG under a loaded machine has been seen to end with
# SIGSEGV at the start) is not the service's: the guest is booted again,
# twice at most. A guest that powered off is judged as it is.
for try in 1 2 3; do
  status=0
  boot || status=$?
  [ "$status" -lt 128 ] && break
  echo "qemu ended by signal $((status - 128)) (try $try of 3): $(tail -3 "$work/qemu.log")"
done

echo "packages built for Debian $debian_number in $built s; image ${image} s (0: kept from an earlier run)"
[ -f "$share/out/results" ] || guest "the guest wrote no results"
cat "$share/out/results"
[ -f "$share/out/security.txt" ] && echo "systemd-analyze security on Debian $debian_number: $(cat "$share/out/security.txt")"
grep -q "^FAIL" "$share/out/results" && guest "a check failed in the guest"
grep -q "^done" "$share/out/results" || guest "the guest did not get to its end"
echo "booted proof on Debian $debian_number: every check passed in $(( $(clock) - started )) s"
