#!/usr/bin/env bash
# Times sorvane-cli batch on a class of 200 hand-ins: 200 projects, each over
# its own ten-second 44.1 kHz recording, with noise (seeded) and one of eight
# designs; then checks the CSV (200 rows, all ok, RFC 4180).
#   bash bench/batch_run.sh [BUILD_DIR] [JOBS]   (defaults: build/default, 2)
# Target: under 20 s on two cores. Uses hyperfine when installed, otherwise
# three plain timed runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
jobs=${2:-2}
cli=$build/src/cli/sorvane-cli
[[ -x $cli ]] || { echo "no $cli: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/system SORVANE_ACCESS_CODE=424242
echo "$SORVANE_ACCESS_CODE" | "$cli" set-access-code

# 200 hand-in folders, each a recording (two tones, a little noise, 441,000
# samples of 16-bit PCM) and a project beside it.
python3 - "$work/handins" <<'PY'
import json, math, os, random, struct, sys, wave
root = sys.argv[1]
rate, n = 44100, 10 * 44100
designs = [
    ("[1]", "[1, 6283.2]", "1000"),
    ("[1, 0]", "[1, 6283.2]", "1000"),
    ("[1, 0]", "[1, 628.3, 39478417.6]", "1000"),
    ("[1, 0, 39478417.6]", "[1, 628.3, 39478417.6]", "1000"),
    ("[1]", "[1, 8885.8, 39478417.6]", "1000"),
    ("[39478417.6]", "[1, 8885.8, 39478417.6]", "1000"),
    ("[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "50"),
    ("[1, 0, 0]", "[1, 4442.9, 9869604.4]", "500"),
]
for k in range(200):
    rng = random.Random(k)
    f1, f2 = 200 + 5 * k, 3000 + 7 * k
    w1, w2 = 2 * math.pi * f1 / rate, 2 * math.pi * f2 / rate
    samples = [0.4 * math.sin(w1 * m) + 0.3 * math.sin(w2 * m) + 0.02 * rng.gauss(0, 1) for m in range(n)]
    folder = os.path.join(root, "student%03d" % k)
    os.makedirs(folder)
    with wave.open(os.path.join(folder, "recording.wav"), "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % n, *(int(max(-1.0, min(1.0, v)) * 32767) for v in samples)))
    num, den, freq = designs[k % len(designs)]
    project = {
        "format": "sorvane-project", "format_version": 1,
        "recording": {"path": "recording.wav"},
        "design": {"numerator": num, "denominator": den, "design_frequency": freq,
                   "applied": True, "filtered": True},
        "noise": {"mode": "snr", "level_db": 20.0, "seed": 1000 + k},
        "kept_designs": [], "playback_duration_s": 5.0,
    }
    with open(os.path.join(folder, "handin.sorvane"), "w") as f:
        json.dump(project, f, indent=2)
PY

run=("$cli" batch "$work/handins" --csv "$work/grades.csv" --jobs "$jobs")
"${run[@]}"   # once, so that a failure shows before timing

python3 - "$work/grades.csv" <<'PY'
import csv, sys
with open(sys.argv[1], newline="") as f:
    rows = list(csv.DictReader(f))
assert len(rows) == 200, len(rows)
bad = [r["file"] + ": " + r["error"] for r in rows if r["status"] != "ok"]
assert not bad, bad
assert [r["file"] for r in rows] == sorted(r["file"] for r in rows)
print("CSV: 200 rows, all ok; types:", sorted({r["filter_type"] for r in rows}))
PY

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 "$(printf '%q ' "${run[@]}")"
else
  for i in 1 2 3; do
    /usr/bin/time -f "%e s wall, %U s user" "${run[@]}"
  done
fi
