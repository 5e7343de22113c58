#!/usr/bin/env bash
# Times the whole command-line job on a three-minute 44.1 kHz recording:
# load, filter, write the WAV file and the three 300 dpi PNG files.
#   bash bench/cli_whole_run.sh [BUILD_DIR]     (default: build/default)
# Uses hyperfine when installed, otherwise ten plain timed runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
cli=$build/src/cli/sorvane-cli
[[ -x $cli ]] || { echo "no $cli: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The recording: two tones and noise, 7,938,000 samples of 16-bit PCM.
python3 - "$work/three_minutes.wav" <<'PY'
import math, random, struct, sys, wave
rate, n = 44100, 180 * 44100
rng = random.Random(1)
frames = bytearray()
for m in range(n):
    t = m / rate
    v = 0.4 * math.sin(2 * math.pi * 440 * t) + 0.3 * math.sin(2 * math.pi * 5000 * t) + 0.05 * rng.gauss(0, 1)
    frames += struct.pack('<h', max(-32768, min(32767, int(v * 32767))))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
PY

mkdir -p "$work/out"
run=("$cli" apply "$work/three_minutes.wav" --num "[1, 0, 1]" --den "[1, 0.1, 1]"
     -o "$work/out/filtered.wav" --plots "$work/out")
"${run[@]}"   # once, so that a failure shows before timing
ls "$work/out"

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 10 "$(printf '%q ' "${run[@]}")"
else
  for i in $(seq 10); do
    /usr/bin/time -f "%e s" "${run[@]}"
  done
fi
