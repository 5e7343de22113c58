#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each for a bounded time, one after the
# other, and reports for each: runs, runs per second, the longest input the
# fuzzer reached and whether it found a failure.
#   bash scripts/run_fuzzers.sh [--merge] [SECONDS_PER_TARGET] [TARGET...]
# Defaults: 120 s per target, all targets. Not part of the default tests.
#
# Inputs: tests/data/fuzz_seeds/<target>/ (real cases, scripts/make_fuzz_seeds.sh),
# tests/data/fuzz_corpus/<target>/ (what earlier runs found, minimised),
# tests/data/fuzz_regressions/<target>/ (inputs that once found a bug) and,
# for the loader, tests/data/bad_audio/; fuzz/<target>.dict where tokens
# matter. New corpus entries go to build-fuzz/corpus/<target>/, crashing
# inputs to build-fuzz/crashes/<target>/. A failure makes the exit status 1;
# copy the input into tests/data/fuzz_regressions/<target>/ once the bug is
# mended.
#
# --merge: after the runs, the inputs of build-fuzz/corpus/<target>/ that
# reach code none of the committed inputs reach are minimised (libFuzzer's
# -merge=1) and copied into tests/data/fuzz_corpus/<target>/ when they are
# small (at most 4 KiB each); the ordinary test run replays them all.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SORVANE_FUZZ_BUILD:-$root/build-fuzz}
merge=0
if [[ ${1:-} == --merge ]]; then
  merge=1
  shift
fi
seconds=${1:-120}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_parse_coefficients fuzz_report fuzz_load_audio fuzz_read_project
                              fuzz_read_assignment fuzz_grade fuzz_design)

# shellcheck source=scripts/fuzz_build.sh
source "$root/scripts/fuzz_build.sh"
configure_fuzz_build "$root" "$build"
nice -n 10 cmake --build "$build" -j2 --target "${targets[@]}"

# While fuzzing, AddressSanitizer keeps a smaller quarantine of freed memory
# (16 MB: use after free is still caught for everything a run frees) and
# records no allocation stacks; both cost more time than the checks
# themselves. A failing input is run again with the full defaults below, so
# its report has every stack.
fuzz_asan=quarantine_size_mb=16:malloc_context_size=0:detect_leaks=1
full_asan=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

max_len_of() {
  case $1 in
    fuzz_parse_coefficients) echo 2048 ;;
    fuzz_report) echo 1536 ;;  # the longest case the target decodes is 1434 bytes
    fuzz_load_audio) echo 65536 ;;
    fuzz_read_project) echo 8192 ;;
    fuzz_read_assignment) echo 8192 ;;
    fuzz_grade) echo 16384 ;;   # an assignment and a project file
    fuzz_design) echo 512 ;;    # the longest command line of the seeds is 120 bytes
    *) echo 4096 ;;
  esac
}

largest_file() {  # bytes of the largest file in the folders given, 0 if none
  find "$@" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -1 | grep . || echo 0
}

status=0
summary=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  crashes=$build/crashes/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  inputs=()
  for dir in "$root/tests/data/fuzz_seeds/$target" "$root/tests/data/fuzz_corpus/$target" \
             "$root/tests/data/fuzz_regressions/$target"; do
    [[ -d $dir ]] && inputs+=("$dir")
  done
  [[ $target == fuzz_load_audio ]] && inputs+=("$root/tests/data/bad_audio")
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len="$(max_len_of "$target")"
           -artifact_prefix="$crashes/" -print_final_stats=1)
  [[ -f $root/fuzz/$target.dict ]] && options+=(-dict="$root/fuzz/$target.dict")

  echo "== $target: ${seconds}s"
  result=ok
  if ! ASAN_OPTIONS=$fuzz_asan nice -n 10 "$build/fuzz/$target" "$corpus" "${inputs[@]}" "${options[@]}" \
         2>&1 | tee "$log" | grep -E '^#[0-9]+.*(INITED|DONE)|^stat::|ERROR|SUMMARY|^Done'; then
    :
  fi
  if grep -qE 'ERROR: |SUMMARY: |deadly signal|Test unit written' "$log"; then
    result=FAILED
    status=1
    artifact=$(grep -oE "Test unit written to [^ ]+" "$log" | tail -1 | cut -d' ' -f5 || true)
    echo "!! $target found a failure; inputs in $crashes" >&2
    if [[ -n $artifact && -f $artifact ]]; then
      echo "-- $artifact again, with every stack:" >&2
      ASAN_OPTIONS=$full_asan "$build/fuzz/$target" "$artifact" 2>&1 | tail -60 >&2 || true
    fi
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  longest=$(largest_file "$corpus")
  summary+=("$(printf '%-24s %12s %10s %9s / %-6s %s' "$target" "${runs:-?}" "${rate:-?}" \
                "$longest" "$(max_len_of "$target")" "$result")")

  if ((merge)) && [[ $result == ok ]]; then
    # Minimise against everything committed: only inputs that reach new code
    # are kept.
    known=$build/merge/$target
    rm -rf "$known"
    mkdir -p "$known" "$root/tests/data/fuzz_corpus/$target"
    for dir in "${inputs[@]}"; do
      find "$dir" -maxdepth 1 -type f -exec cp -t "$known" {} +
    done
    before=$(mktemp)
    ls "$known" | sort >"$before"
    ASAN_OPTIONS=$fuzz_asan nice -n 10 "$build/fuzz/$target" -merge=1 -max_len="$(max_len_of "$target")" \
      "$known" "$corpus" >"$build/logs/$target.merge.log" 2>&1
    added=0
    while read -r name; do
      size=$(stat -c %s "$known/$name")
      if ((size <= 4096)); then
        cp "$known/$name" "$root/tests/data/fuzz_corpus/$target/$name"
        added=$((added + 1))
      fi
    done < <(ls "$known" | sort | comm -13 "$before" -)
    rm -f "$before"
    echo "-- $target: $added new inputs in tests/data/fuzz_corpus/$target"
  fi
done

echo
printf '%-24s %12s %10s %18s %s\n' target runs runs/s "longest/max_len" result
printf '%s\n' "${summary[@]}"
exit $status
