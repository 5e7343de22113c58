#!/usr/bin/env bash
# Runs one Qt test executable headless: the offscreen platform, and a private
# HOME whose .asoundrc points ALSA's default device at the null plugin, so the
# real PortAudio path runs on machines without a sound card.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$home/.asoundrc"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home"
export QT_QPA_PLATFORM=offscreen
exec "$@"
