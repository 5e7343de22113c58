#!/usr/bin/env bash
# Starts the program headless with PortAudio refusing to start (a preloaded
# library) and checks that it closes by itself with status 1 and says what
# to install: the check runs beside the building of the window, and a check
# that has failed by then keeps the window from showing.
#   test_startup_without_audio.sh PROGRAM PRELOAD_LIBRARY
set -uo pipefail
binary=$1 hook=$2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# A sanitizer build must accept a library loaded ahead of its runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  LD_PRELOAD="$hook" timeout 20 "$binary" >"$out" 2>"$err"
status=$?
if [[ $status -eq 124 ]]; then
  echo "the program did not close within 20 s"; cat "$out" "$err"; exit 1
fi
[[ $status -eq 1 ]] || { echo "exit status $status, expected 1"; cat "$out" "$err"; exit 1; }
grep -q "Error: the PortAudio audio-output library cannot be used" "$out" ||
  { echo "no error message:"; cat "$out" "$err"; exit 1; }
grep -q "sudo apt-get install libportaudio2 libasound2-plugins" "$out" ||
  { echo "no install hint:"; cat "$out"; exit 1; }
echo "closed with status 1 and the install hint"
