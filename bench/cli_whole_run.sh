#!/usr/bin/env bash
# Times the whole command-line job on a three-minute 44.1 kHz recording:
# load, filter, write the WAV file and the three 300 dpi PNG files.
#   bash bench/cli_whole_run.sh [BUILD_DIR] [RUNS]   (default: build/default, 10)
# Every run goes through GNU time (Debian package: time); the table gives,
# per run and as medians, the wall time, the CPU time (user + system, all
# threads) and the peak resident set. On a shared machine the wall time
# follows the load of the others; the CPU time and the memory hardly do.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
runs=${2:-10}
cli=$build/src/cli/sorvane-cli
[[ -x $cli ]] || { echo "no $cli: build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time (Debian package: time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The recording: two tones and noise, 7,938,000 samples of 16-bit PCM.
/usr/bin/python3 - "$work/three_minutes.wav" <<'PY'
import sys, wave
import numpy as np
rate, n = 44100, 180 * 44100
t = np.arange(n) / rate
v = (0.4 * np.sin(2 * np.pi * 440 * t) + 0.3 * np.sin(2 * np.pi * 5000 * t)
     + 0.05 * np.random.default_rng(1).standard_normal(n))
pcm = np.clip(v * 32767, -32768, 32767).astype("<i2")
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(pcm.tobytes())
PY

mkdir -p "$work/out"
run=("$cli" apply "$work/three_minutes.wav" --num "[1, 0, 1]" --den "[1, 0.1, 1]"
     -o "$work/out/filtered.wav" --plots "$work/out")
"${run[@]}"   # once, so that a failure shows before timing
ls "$work/out"

printf '%4s %9s %9s %9s %10s\n' run "wall s" "CPU s" "user+sys" "peak MiB"
for i in $(seq "$runs"); do
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${run[@]}" >/dev/null
  read -r wall user sys peak_kb <"$work/time.txt"
  echo "$wall $user $sys $peak_kb" >>"$work/runs.txt"
  awk -v i="$i" '{printf "%4d %9.3f %9.3f %4.2f+%4.2f %10.1f\n", i, $1, $2 + $3, $2, $3, $4 / 1024}' "$work/time.txt"
done
/usr/bin/python3 - "$work/runs.txt" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
wall = [r[0] for r in rows]
cpu = [r[1] + r[2] for r in rows]
peak = [r[3] / 1024 for r in rows]
print(f"median of {len(rows)}: wall {statistics.median(wall):.3f} s (fastest {min(wall):.3f} s), "
      f"CPU {statistics.median(cpu):.3f} s (least {min(cpu):.3f} s), "
      f"peak {statistics.median(peak):.1f} MiB")
PY
