#!/usr/bin/env bash
# Times sorvane-cli grade on a class of 300 hand-ins of one assignment over a
# three-minute 44.1 kHz recording (a chord with 50 Hz hum), with noise drawn
# per student and one of six designs each (good notches, a notch missed
# through its design frequency, a low-pass); then checks the CSV (300 rows,
# all graded, the same bytes with one job and with JOBS).
#   bash bench/grade_run.sh [BUILD_DIR] [JOBS]   (defaults: build/default, 2)
# Target: under 20 s on two cores. Prints wall and CPU time of three runs.
# Needs Debian's python3 with python3-numpy (/usr/bin/python3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
jobs=${2:-2}
cli=$build/src/cli/sorvane-cli
[[ -x $cli ]] || { echo "no $cli: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/course" "$work/handins"

/usr/bin/python3 - "$work/course" <<'PY'
import math, struct, sys, wave
import numpy as np
rate, n = 44100, 180 * 44100
t = np.arange(n) / rate
x = 0.18 * (np.sin(2 * np.pi * 261.63 * t) + np.sin(2 * np.pi * 329.63 * t) + np.sin(2 * np.pi * 392.0 * t))
x += 0.3 * np.sin(2 * np.pi * 50 * t) + 0.08 * np.sin(2 * np.pi * 150 * t)
with wave.open(sys.argv[1] + "/lecture.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())
PY
sha=$(sha256sum "$work/course/lecture.wav" | cut -d' ' -f1)
cat > "$work/course/task.json" <<JSON
{ "version": 1, "id": "hum-bench", "title": "Remove the hum", "text": "Remove the 50 Hz hum.",
  "recording": "lecture.wav", "recording_sha256": "$sha",
  "noise": { "mode": "snr", "level_db": 30, "seed": "per-student" },
  "criteria": [
    { "id": "notch", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3 },
    { "id": "chord", "kind": "passband_ripple", "band_hz": [250, 400], "max_db": 1, "points": 2 },
    { "id": "stop", "kind": "stopband_attenuation", "band_hz": [45, 55], "passband_hz": [250, 400], "min_db": 10, "points": 1 },
    { "id": "stable", "kind": "stable", "points": 1 },
    { "id": "order", "kind": "order", "max": 4, "points": 1 },
    { "id": "overshoot", "kind": "overshoot", "max_percent": 50, "points": 1 },
    { "id": "hum_gone", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 3 },
    { "id": "snr", "kind": "snr_improvement", "min_db": -100, "points": 1 } ] }
JSON
# One hand-in made as a student makes it; the others are copies for other
# students and designs, with the noise seed each student gets.
"$cli" apply "$work/course/lecture.wav" --num "[1, 0, 98696.044]" --den "[1, 31.4159, 98696.044]" \
  --design-freq 50 --assignment "$work/course/task.json" --student s000 --save-project "$work/first.sorvane" --quiet
/usr/bin/python3 - "$work/first.sorvane" "$work/handins" <<'PY'
import json, sys
first = json.load(open(sys.argv[1]))
designs = [
    ("[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "50"),
    ("[1, 0, 98696.044]", "[1, 62.83, 98696.044]", "50"),
    ("[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "7999"),
    ("[1, 0, 0]", "[1, 444.3, 98696.044]", "50"),
    ("[1, 0, 197392.088, 0, 9740909101.4]", "[1, 94.2459, 199365.949, 9301697.49, 9740909101.4]", "50"),
    ("[98696.044]", "[1, 444.3, 98696.044]", "50"),
]
def fnv(text):
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h
for k in range(300):
    student = "s%03d" % k
    p = json.loads(json.dumps(first))
    p["hand_in"]["student_id"] = student
    p["noise"]["seed"] = fnv("noise\nhum-bench\n" + student)
    num, den, freq = designs[k % len(designs)]
    # The design as typed and as applied: the grader measures the applied one.
    for key in ("design", "applied_design"):
        p[key].update(numerator=num, denominator=den, design_frequency=freq)
    p["recording"]["path"] = "../course/lecture.wav"
    with open("%s/%s.sorvane" % (sys.argv[2], student), "w") as f:
        json.dump(p, f, indent=2)
PY

run=("$cli" grade "$work/course/task.json" "$work/handins" --csv "$work/grades.csv" --jobs "$jobs")
"${run[@]}"
/usr/bin/python3 - "$work/grades.csv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
assert len(rows) == 300, len(rows)
bad = [r["file"] + ": " + r["problems"] for r in rows if r["status"] != "graded"]
assert not bad, bad[:3]
print("CSV: 300 rows, all graded; totals:", sorted({r["total_points"] for r in rows}))
PY
"$cli" grade "$work/course/task.json" "$work/handins" --csv "$work/serial.csv" --jobs 1 >/dev/null
cmp "$work/grades.csv" "$work/serial.csv" && echo "the same CSV with --jobs 1 and --jobs $jobs"

for i in 1 2 3; do
  /usr/bin/time -f "%e s wall, %U s user, %S s system" "${run[@]}"
done
