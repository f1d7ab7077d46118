# Sourced: a folder of its own (`work`), the processes started (`pids`),
# each leading a process group of its own (setsid), ended with the script:
# an owserver runs inside its test bed's wrapper, and ending the wrapper
# alone would leave it running. And owserver on a free loopback port.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# owserver on a free TCP port for an adapter; sets `server` to the port.
# Arguments: what goes before owserver (a test bed to run it in), then its
# adapter options.
start_owserver() {
  local prefix=$1 port
  shift
  for port in $(shuf -i 20000-60000 -n 20); do
    setsid $prefix owserver --foreground --error_level=0 "$@" -p "127.0.0.1:$port" >"$work/owserver-$port.log" 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
      # Ready once it has found a DS2450 on the adapter: an owserver
      # whose first look at the adapter failed under load is started anew.
      if owdir -s "127.0.0.1:$port" / 2>/dev/null | grep -q '^/20\.'; then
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
