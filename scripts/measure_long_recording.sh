#!/usr/bin/env bash
# Peak memory of a whole sorvane-cli run on a one-hour 48 kHz stereo 16-bit
# recording: load (mixed to mono), filter, 16-bit WAV export and, when this
# sorvane-cli has --plots, the three PNG figures.
#   bash scripts/measure_long_recording.sh [BUILD_DIR]     (default build/default)
# The bound: the peak resident set stays under six times the decoded 32-bit
# mono working signal (3600 s * 48000 Hz * 4 bytes = 691.2 MB, so 4147 MB).
# Needs about 1.4 GB of free space in the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cli=$build/src/cli/sorvane-cli
[[ -x $cli ]] || { echo "no $cli; build first" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time (Debian package: time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=48000
seconds=3600

# Two different tones, one per channel, written in blocks of one minute so
# that the generator itself stays small (numpy, which scipy brings along).
/usr/bin/python3 - "$work/long.wav" "$rate" "$seconds" <<'PY'
import sys, wave
import numpy as np
path, rate, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with wave.open(path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    n = np.arange(rate * 60)
    for minute in range(seconds // 60):
        t = (minute * 60 * rate + n) / rate
        block = np.empty((n.size, 2), dtype="<i2")
        block[:, 0] = 12000 * np.sin(2 * np.pi * 440 * t)
        block[:, 1] = 9000 * np.sin(2 * np.pi * (200 + 10 * minute) * t)
        w.writeframes(block.tobytes())
PY

frames=$((rate * seconds))
working_bytes=$((frames * 4))
limit_bytes=$((working_bytes * 6))
args=(apply "$work/long.wav" --num "[1, 0, 1]" --den "[1, 0.1, 1]" -o "$work/filtered.wav")
what="load, filter, WAV export"
if "$cli" --help 2>&1 | grep -q -- "--plots"; then
  mkdir -p "$work/plots"
  args+=(--plots "$work/plots")
  what="$what, three PNG plots"
fi

# The recording reaches the disk before the run, as a user's recording has:
# otherwise the kernel writes the generator's 691 MB back during the run.
sync
/usr/bin/time -v -o "$work/time.txt" "$cli" "${args[@]}"
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")
peak_bytes=$((peak_kb * 1024))
ratio=$(python3 -c "print(f'{$peak_bytes / $working_bytes:.2f}')")
echo "run: $what"
echo "input: $(stat -c %s "$work/long.wav") bytes, $frames frames of 2 channels"
echo "decoded 32-bit working signal: $working_bytes bytes"
echo "peak resident set: $peak_bytes bytes = ${ratio} x the working signal (limit 6 x)"
echo "wall time: $wall (CPU time, all threads: $cpu s)"
[[ -s $work/filtered.wav ]] || { echo "no filtered WAV written" >&2; exit 1; }
if ((peak_bytes >= limit_bytes)); then
  echo "FAIL: peak memory at or above six times the working signal" >&2
  exit 1
fi
echo "OK"
