#!/usr/bin/env bash
# Builds the fuzz targets (qm471.conf, QM471ini.txt, a record file, an HTTP
# request's target, users_file) with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer, and runs each
# for SECONDS (default 60) from the corpus kept in tests/fuzz/corpus. New
# inputs go to a scratch folder, not the tree; a crash leaves its input in
# build/fuzz/crashes and fails the run. Prints each target's runs.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${QM471_FUZZ_BUILD:-build/fuzz}"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed (scripts/install-deps.sh)"; exit 77; }

CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" >/dev/null

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/crashes"
status=0
for target in settings inifile record request users; do
  mkdir -p "$scratch/$target"
  log="$scratch/$target.log"
  # -timeout: an input that takes two seconds is a hang, and a finding.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=1024 -max_len=70000 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      "$scratch/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz: $target FAILED"
    tail -40 "$log"
    status=1
    continue
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "fuzz: $target: $runs runs in ${seconds} s, nothing found"
done
exit "$status"
