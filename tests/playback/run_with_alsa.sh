#!/usr/bin/env bash
# Runs a test with ALSA's default device replaced, in a private HOME, so the
# real PortAudio path runs without a sound card and without touching the
# user's own configuration:
#   null     the null plugin: swallows the sound (faster than real time)
#   capture  the file plugin: also writes the played samples, raw, to
#            $SORVANE_PLAYED_FILE
#   missing  names a sound card that does not exist, so no output device
#            can be opened. PortAudio would still find a real card, so on a
#            machine that has one the run is skipped (exit status 77).
# The Qt platform is set to offscreen for GUI tests.
set -euo pipefail
mode=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
case "$mode" in
  null)    printf 'pcm.!default { type null }\n' > "$home/.asoundrc" ;;
  capture) printf 'pcm.!default { type file slave.pcm null file "%s/played.raw" format raw }\n' \
             "$home" > "$home/.asoundrc"
           export SORVANE_PLAYED_FILE="$home/played.raw" ;;
  missing) if ls /dev/snd/pcmC*p >/dev/null 2>&1; then
             echo "skipped: this machine has a sound card"; exit 77
           fi
           printf 'pcm.!default { type hw card 29 }\nctl.!default { type hw card 29 }\n' \
             > "$home/.asoundrc" ;;
  *)       echo "unknown mode: $mode" >&2; exit 2 ;;
esac
export SORVANE_ALSA_MODE="$mode"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home"
export QT_QPA_PLATFORM=offscreen
"$@"
