#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time:
#   bash scripts/run_fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]
# Defaults: 120 s per target, all targets. Not part of the default tests.
# Seeds: tests/data/fuzz_regressions/<target>/ (inputs that once found a
# bug) and, for the loader, tests/data/bad_audio/. New corpus entries go to
# build-fuzz/corpus/<target>/, crashing inputs to build-fuzz/crashes/<target>/.
# A crash stops the run with exit status 1; copy the input into
# tests/data/fuzz_regressions/<target>/ once the bug is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SORVANE_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-120}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_parse_coefficients fuzz_load_audio fuzz_report)

# clang and its runtime libraries (libFuzzer, sanitizers) come from Debian;
# only this script needs them.
packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DSORVANE_FUZZ=ON -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$build" -j2 --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  crashes=$build/crashes/$target
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [[ -d $root/tests/data/fuzz_regressions/$target ]] && seeds+=("$root/tests/data/fuzz_regressions/$target")
  [[ $target == fuzz_load_audio ]] && seeds+=("$root/tests/data/bad_audio")
  extra=()
  case $target in
    fuzz_load_audio) extra=(-max_len=65536) ;;
    fuzz_parse_coefficients) extra=(-max_len=512) ;;
    fuzz_report) extra=(-max_len=1024) ;;
  esac
  echo "== $target: ${seconds}s"
  if ! nice -n 10 "$build/fuzz/$target" "$corpus" "${seeds[@]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$crashes/" -print_final_stats=1 "${extra[@]}"; then
    echo "!! $target found a failure; inputs in $crashes" >&2
    status=1
  fi
done
exit $status
