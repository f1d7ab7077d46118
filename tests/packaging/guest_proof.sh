#!/bin/sh
# Runs inside the booted guest of boot_proof.sh, at every boot, from the
# shared folder (/proof): installs the packages, checks the service with
# systemctl and journalctl as a person would, and asks the host for the
# USB adapter's moves (out/ask-WHAT, answered by in/done-WHAT). Each check
# is a line of out/results: "ok NAME SECONDS" or "FAIL NAME: why"; the last
# is "done".
set -u
out=/proof/out
state=/var/lib/qm471-proof
mkdir -p "$state"
boot=$(( $(cat "$state/boots" 2>/dev/null || echo 0) + 1 ))
echo "$boot" >"$state/boots"
sync

t0=$(date +%s)
pass() { echo "ok $1 $(( $(date +%s) - t0 ))s" >>"$out/results"; t0=$(date +%s); sync; }
fail() {
  echo "FAIL $1: $2" >>"$out/results"
  journalctl -b -u qm471d --no-pager -o short-monotonic | tail -40 >>"$out/journal-$1.txt"
  systemctl poweroff
  exit 1
}
# Waits up to $2 seconds for the shell test $3.
within() { n=0; while ! sh -c "$3"; do n=$((n + 1)); [ "$n" -ge "$(( $2 * 2 ))" ] && fail "$1" "$4"; sleep 0.5; done; }
rows() { cat /var/lib/qm471/QM471log-*.csv 2>/dev/null | grep -c ',reading,\|,unchanged,'; }
prop() { systemctl show -P "$1" qm471d; }
ask() {
  touch "$out/ask-$1"
  n=0
  while [ ! -f "/proof/in/done-$1" ]; do n=$((n + 1)); [ "$n" -ge 120 ] && fail "$1" "the host did not answer"; sleep 0.5; done
}

if [ "$boot" = 1 ]; then
  dpkg -i /proof/debs/qm471-common_*.deb /proof/debs/qm471d_*.deb >"$out/dpkg.log" 2>&1 || fail install "dpkg -i: $(tail -3 "$out/dpkg.log")"
  pass install
  printf 'aaQM471ini.txt file\r\n0\r\n5\r\nIDA:0D00000007A35120\r\n' >/etc/qm471/QM471ini.txt
  printf '[port]\ndevice=/dev/ttyS1\n[channels]\nA_name=Battery\n' >/etc/qm471/qm471.conf

  # enable --now returns once the service said READY (Type=notify).
  systemctl enable --now qm471d >"$out/enable.log" 2>&1 || fail enable-now "$(cat "$out/enable.log")"
  [ "$(prop ActiveState)" = active ] || fail enable-now "not active: $(prop ActiveState)"
  within rows 20 '[ "$(cat /var/lib/qm471/QM471log-*.csv 2>/dev/null | grep -c ",reading,")" -ge 1 ]' "no reading row"
  within status 20 'systemctl show -P StatusText qm471d | grep -q "^Battery 1.00 V"' "status: $(prop StatusText)"
  pass enable-now-ready-and-rows
  # The figure the README gives, as this release's systemd measures it.
  systemd-analyze security --no-pager qm471d 2>/dev/null | tail -1 >"$out/security.txt"

  # A changed qm471.conf, applied by reload: the status names the channel anew.
  printf '[port]\ndevice=/dev/ttyS1\n[channels]\nA_name=Tank\n' >/etc/qm471/qm471.conf
  systemctl reload qm471d || fail reload "systemctl reload"
  within reload 20 'systemctl show -P StatusText qm471d | grep -q "^Tank 1.00 V"' "status after reload: $(prop StatusText)"
  pass reload-applies-qm471.conf

  # Stopped in the middle: the watchdog's restart (WatchdogSec=30s).
  restarts=$(prop NRestarts)
  systemctl kill -s SIGSTOP qm471d
  within watchdog 90 '[ "$(systemctl show -P NRestarts qm471d)" -gt '"$restarts"' ] && [ "$(systemctl show -P ActiveState qm471d)" = active ]' \
    "not restarted: NRestarts $(prop NRestarts)"
  journalctl -b -u qm471d --no-pager | grep -q "Watchdog timeout" || fail watchdog "no watchdog timeout in the journal"
  pass sigstop-watchdog-restart

  # stop: status 0 and a whole last row.
  systemctl stop qm471d
  [ "$(prop ExecMainStatus)" = 0 ] || fail stop "status $(prop ExecMainStatus)"
  [ "$(prop Result)" = success ] || fail stop "result $(prop Result)"
  last=$(ls /var/lib/qm471/QM471log-*.csv | sort | tail -1)
  [ "$(tail -c1 "$last" | od -An -c | tr -d ' ')" = '\n' ] || fail stop "the last row of $last has no line end"
  [ "$(tail -1 "$last" | awk -F, '{print NF}')" = 15 ] || fail stop "the last row is not whole: $(tail -1 "$last")"
  pass stop-whole-last-row-status-0

  # Next boot: the port digit's own device, /dev/ttyUSB0, which is not there
  # until the host plugs the USB adapter in.
  printf '[channels]\nA_name=Tank\n' >/etc/qm471/qm471.conf
  ls /var/lib/qm471/ >"$state/records"
  sync
  systemctl reboot
  exit 0
fi

# Boot 2: started at boot, the earlier records kept.
within boot-start 60 '[ "$(systemctl show -P ActiveState qm471d)" = active ]' "not active after the reboot"
for f in $(cat "$state/records"); do [ -f "/var/lib/qm471/$f" ] || fail reboot "$f is gone"; done
pass reboot-starts-it-with-the-records-kept

# The adapter appears after the start: read without a restart.
restarts=$(prop NRestarts)
[ ! -e /dev/ttyUSB0 ] || fail late-adapter "/dev/ttyUSB0 was there before the plug"
# The missing adapter said (its TMSetup's -20), as an error.
within late-adapter 60 'journalctl -b -u qm471d -p err..err -o cat | grep -q "reported problem:  -20 at location"' \
  "the missing adapter was not said: $(journalctl -b -u qm471d -o cat | tail -3)"
ask plug
within late-adapter 60 '[ -e /dev/ttyUSB0 ]' "no /dev/ttyUSB0 after the plug"
within late-adapter 60 'tail -n 3 $(ls /var/lib/qm471/QM471log-*.csv | sort | tail -1) | grep -q ",reading,200,150,100,50,"' \
  "no reading through the plugged adapter: $(journalctl -b -u qm471d -o cat | tail -3)"
[ "$(prop NRestarts)" = "$restarts" ] || fail late-adapter "restarted: NRestarts $(prop NRestarts)"
pass late-adapter-read-without-a-restart

# Pulled: its problem once, as an error; back: the readings again. The
# journal is asked from a whole second on: a plugged adapter's node may
# refuse the first open until udev has given it its group (-21, said at the
# plug), and that second is not the pull's.
now=$(date +%s)
while [ "$(date +%s)" = "$now" ]; do sleep 0.05; done
since=$(date +%s)
ask pull
# Said at all (a loaded host's emulation can take its time over the unplug),
# then ten seconds more to show it is said once.
within pulled 60 '[ -n "$(journalctl -b -u qm471d -p err..err --since @'"$since"' -o cat)" ]' \
  "nothing said: $(journalctl -b -u qm471d --since "@$since" -o cat | head -5); $(ls /dev/ttyUSB* 2>&1)"
sleep 10
pulled=$(journalctl -b -u qm471d -p err..err --since "@$since" -o cat | wc -l)
[ "$pulled" = 1 ] || fail pulled "$pulled error lines: $(journalctl -b -u qm471d --since "@$since" -o cat | head -5)"
ask return
within returned 60 'tail -n 1 $(ls /var/lib/qm471/QM471log-*.csv | sort | tail -1) | grep -q ",reading,\|,unchanged,"' \
  "no reading after the adapter came back: $(journalctl -b -u qm471d -o cat | tail -3)"
[ "$(prop NRestarts)" = "$restarts" ] || fail returned "restarted: NRestarts $(prop NRestarts)"
pass pulled-said-once-and-back

echo done >>"$out/results"
sync
systemctl poweroff
