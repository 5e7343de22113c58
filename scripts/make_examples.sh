#!/usr/bin/env bash
# Makes the demo recordings in examples/: small 16 kHz, 16-bit mono WAV files
# for trying the filters. Needs sox and espeak-ng. The output is the same at
# every run (no dither), so the committed files only change when this does.
#   chord_hum.wav  a C major chord (262, 330, 392 Hz) with 50 Hz mains hum
#                  and its third harmonic: try the band-stop preset or a notch
#   sweep.wav      a sine gliding from 50 Hz to 7 kHz: the spectrum and the
#                  waveform show the filter's magnitude response directly
#   speech.wav     a short spoken phrase: listen to band-pass and band-stop
set -euo pipefail
cd "$(dirname "$0")/.."
out=examples
rate=16000
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tone() {  # tone <file> <seconds> <frequency> <amplitude>
  sox -n -r "$rate" -c 1 -b 32 -e floating-point "$tmp/$1" synth "$2" sine "$3" vol "$4"
}

tone c.wav 4 261.63 0.18
tone e.wav 4 329.63 0.18
tone g.wav 4 392.00 0.18
tone hum.wav 4 50 0.30
tone hum3.wav 4 150 0.08
sox -D -m -v 1 "$tmp/c.wav" -v 1 "$tmp/e.wav" -v 1 "$tmp/g.wav" -v 1 "$tmp/hum.wav" -v 1 "$tmp/hum3.wav" \
  -r "$rate" -c 1 -b 16 -e signed-integer "$out/chord_hum.wav" fade t 0.05 4 0.05

sox -D -n -r "$rate" -c 1 -b 16 -e signed-integer "$out/sweep.wav" synth 4 sine 50/7000 vol 0.7 fade t 0.02 4 0.02

espeak-ng -v en-gb -s 140 -w "$tmp/speech.wav" "Welcome to the filter design lab. Listen before and after the filter."
sox -D "$tmp/speech.wav" -r "$rate" -c 1 -b 16 -e signed-integer "$out/speech.wav" norm -3

for f in chord_hum sweep speech; do
  printf '%-14s %s\n' "$f.wav" "$(soxi -d "$out/$f.wav") $(stat -c %s "$out/$f.wav") bytes"
done
