#!/usr/bin/env bash
# Renders every main screen of Sorvane to PNG for review, headless:
#   bash scripts/render_screens.sh [build folder] [output folder] [recording]
# Defaults: build/default, <build folder>/screens and examples/chord_hum.wav. Runs with a
# private settings folder (the run stores a throwaway access code there) and
# ALSA pointed at its null device.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=${2:-$build/screens}
recording=${3:-examples/chord_hum.wav}
cmake --build "$build" --target sorvane-screens >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
mkdir -p "$out"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
  "$build/tools/sorvane-screens" "$out" "$recording"
