#!/usr/bin/env bash
# One hour of looped playback in the window with a change every second,
# under a background load, on ALSA's capturing device; prints the figures
# (changes made, underflows, largest step, resident memory at one minute and
# at the end). SORVANE_SOAK_SECONDS shortens or lengthens it.
#   scripts/soak.sh [build-dir]     (default build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/default}
export SORVANE_SOAK_SECONDS=${SORVANE_SOAK_SECONDS:-3600}
# Qt Test stops a test function after five minutes unless told otherwise.
export QTEST_FUNCTION_TIMEOUT=$(((SORVANE_SOAK_SECONDS + 600) * 1000))
cmake --build "$build" --target test_soak >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$here/tests/playback/run_with_alsa.sh" capture "$build/tests/app/test_soak" 2>&1 | tee "$log" || status=$?
echo
grep -o 'soak: .*' "$log" || echo "no figures: the test did not get to its end"
exit "$status"
