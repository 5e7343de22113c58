#!/usr/bin/env bash
# Starts the program headless, interrupts it like Ctrl+C at a console, and
# checks that it closed cleanly, with status 0, having printed nothing.
set -uo pipefail
binary=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

"$binary" >"$out" 2>"$err" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the program exited before the interrupt"; cat "$out" "$err"; exit 1
fi
kill -INT "$pid"
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the program did not close within 5 s of the interrupt"; kill -KILL "$pid"; exit 1
fi
wait "$pid"
status=$?
[[ $status -eq 0 ]] || { echo "exit status $status"; cat "$err"; exit 1; }
if [[ -s "$out" || -s "$err" ]]; then
  echo "a normal start printed something:"; cat "$out" "$err"; exit 1
fi
echo "closed cleanly on the interrupt"
