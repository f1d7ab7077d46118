#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# Every process the tests start carries this mark; none may outlive them.
export QM471_TEST_RUN="$$-$(date +%s%N)"
status=0
junit="$PWD/build/Testing/last-run.xml"
ctest --preset default -j "$(nproc)" --output-junit "$junit" || status=$?
# What did not run, and why, in the tests' own words.
[ -f "$junit" ] && scripts/skipped.py "$junit"
sleep 1  # what was ended has time to go
scripts/leftovers.sh "$QM471_TEST_RUN" || { echo "Some tests left processes running (above)." >&2; status=1; }
exit "$status"
