#!/usr/bin/env bash
# Start-up time of the window: from the start of the process to its first
# painted frame, on the offscreen platform (no display needed).
#   bash bench/startup_time.sh [BUILD_DIR] [RUNS]   (default: build/default, 15)
# The program, started with SORVANE_EXIT_AFTER_FIRST_FRAME set, prints the
# monotonic clock when the first frame is painted and quits; the table gives
# that time after the start, the CPU time of the whole run (all threads,
# the audio-device check included) and the peak resident set, and medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
runs=${2:-15}
app=$build/src/app/sorvane
[[ -x $app ]] || { echo "no $app: build first" >&2; exit 1; }

/usr/bin/python3 - "$app" "$runs" <<'PY'
import os, resource, statistics, subprocess, sys, time
app, runs = sys.argv[1], int(sys.argv[2])
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SORVANE_EXIT_AFTER_FIRST_FRAME="1")
rows = []
print(f"{'run':>4} {'to frame ms':>12} {'CPU ms':>8} {'peak MiB':>9}")
for i in range(1, runs + 1):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic_ns()
    out = subprocess.run([app], env=env, capture_output=True, text=True, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    frame_ms = (int(out.strip().splitlines()[-1]) - start) / 1e6
    cpu_ms = 1e3 * (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    peak = after.ru_maxrss / 1024
    rows.append((frame_ms, cpu_ms, peak))
    print(f"{i:>4} {frame_ms:>12.1f} {cpu_ms:>8.1f} {peak:>9.1f}")
med = lambda k: statistics.median(r[k] for r in rows)
print(f"median of {runs}: first frame {med(0):.1f} ms after the start "
      f"(fastest {min(r[0] for r in rows):.1f} ms), CPU {med(1):.1f} ms, peak {max(r[2] for r in rows):.1f} MiB")
PY
