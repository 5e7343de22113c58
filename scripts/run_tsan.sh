#!/usr/bin/env bash
# Builds the tests of every threaded part with ThreadSanitizer (the "tsan"
# preset of CMakePresets.json) and runs them:
#   bash scripts/run_tsan.sh [BUILD_DIR]      (default build/tsan)
# The threaded parts: the noise workers, the live filter and the audio
# callback (on ALSA's null and capturing devices), the batch and grading
# workers of sorvane-cli, the window's background changes of the Session and
# the values its views keep per buffer for the workers (BufferMemo).
# Qt itself is not built with the sanitizer, so only tests whose threads are
# the program's own run here. Any report fails the test it happens in;
# tests/tsan_suppressions.txt names the third-party code whose races are left
# out, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/tsan}
# Tests two at a time (the audio and stress tests load the machine
# themselves); the build on every core.
jobs=${SORVANE_JOBS:-2}
build_jobs=${SORVANE_BUILD_JOBS:-$(nproc)}

# GoogleTest executables run directly (path below the build folder), and the
# audio tests, which ctest runs through tests/playback/run_with_alsa.sh.
direct=(tests/media/test_noise tests/session/test_session_background tests/base/test_progress
        tests/dsp/test_curve_index tests/cli/test_cli_projects tests/cli/test_cli_grade)
audio_targets=(test_live_filter test_audio_output test_audio_stress)
audio_tests='^(test_live_filter|test_audio_output|test_audio_stress)_(null|capture|missing)$'

cmake --preset tsan -B "$build" >/dev/null
targets=(sorvane-cli "${audio_targets[@]}")
for t in "${direct[@]}"; do targets+=("$(basename "$t")"); done
nice -n 10 cmake --build "$build" -j"$build_jobs" --target "${targets[@]}"

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan_suppressions.txt}
# The stress tests make fewer changes under the sanitizer, which slows the
# player's callback several times over.
export SORVANE_STRESS_CHANGES=${SORVANE_STRESS_CHANGES:-200}
for t in "${direct[@]}"; do
  echo "== $t"
  "$build/$t" --gtest_brief=1
done
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 1200 -R "$audio_tests"
