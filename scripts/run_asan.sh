#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (the "asan" preset of CMakePresets.json) and runs the whole test suite:
#   bash scripts/run_asan.sh [BUILD_DIR]      (default build/asan)
# Any sanitizer finding, a leak included, fails the test it happens in (the
# audio-device tests: see below).
# Qt tests run on the offscreen platform through tests/run_qt_test.sh, as in
# the ordinary run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
# Tests two at a time (the audio and stress tests load the machine
# themselves); the build on every core.
jobs=${SORVANE_JOBS:-2}
build_jobs=${SORVANE_BUILD_JOBS:-$(nproc)}

cmake --preset asan -B "$build" >/dev/null
nice -n 10 cmake --build "$build" -j"$build_jobs"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The tests that open a real audio stream load ALSA's plugins, which leave a
# few small blocks behind in modules that are unloaded before LeakSanitizer
# reports (no frame of those stacks is in Sorvane). They run with every
# address and undefined-behaviour check, but without the leak report.
audio_tests='test_audio_output|test_live_filter|test_live_listening|startup_and_interrupt|test_playback_group|test_audio_stress|test_live_stress|test_soak|test_document_window|test_spectrogram_window'
# The stress tests make fewer changes under the sanitizers, which slow the
# player's callback and the window several times over.
export SORVANE_STRESS_CHANGES=${SORVANE_STRESS_CHANGES:-200}
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1} \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 1200 -E "$audio_tests"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:check_initialization_order=1} \
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 1200 -R "$audio_tests"
