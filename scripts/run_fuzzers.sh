#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each for a bounded time, one after the
# other, and reports for each: runs, runs per second, the length limit the
# fuzzer reached ("lim"), the longest input it kept and whether it found a
# failure.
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

# The longest input each target is given: room for every structure its input
# can hold, at the sizes the program allows.
max_len_of() {
  case $1 in
    # 21 coefficients (degree 20) in their longest form, "-1.2345678901234567e-308, ",
    # are about 550 bytes; the rest is room for spaces, brackets and junk.
    fuzz_parse_coefficients) echo 2048 ;;
    # The longest case the target decodes (report_case.h) is 1434 bytes.
    fuzz_report) echo 1536 ;;
    # A WAV header, its format chunk (40 bytes when extensible), any other
    # chunks before and after the data, and thousands of samples of every
    # sample format and channel count.
    fuzz_load_audio) echo 65536 ;;
    # Every field of a project with all 8 kept designs, each with two texts of
    # degree 20 written out in full (about 700 bytes a design), the hand-in and
    # the noise draw's inputs: about 9 KiB.
    fuzz_read_project) echo 16384 ;;
    # All 64 criteria with their descriptions, or lists of 64 per-student
    # choices: 64 criteria of about 150 bytes are 9.6 KiB.
    fuzz_read_assignment) echo 16384 ;;
    # An assignment and a hand-in (a project file), each as above.
    fuzz_grade) echo 32768 ;;
    # The longest command line of the seeds is 120 bytes, with every option
    # about 200; the numbers of a request take under 100.
    fuzz_design) echo 512 ;;
    *) echo 4096 ;;
  esac
}

# libFuzzer starts with inputs as long as the longest it has been given and
# lengthens them by about log(lim) every len_control * log(lim) runs that find
# nothing new (100 by default: a ten-minute run of the loader got no further
# than 1 KiB of its 64). At 2 every target's limit reaches its max_len within
# the first minutes of a ten-minute run.
len_control=2
# Each target's corpus folder is its own: nothing else adds to it while the
# target runs, so libFuzzer need not read it again every second (-reload=0),
# which ran the whole corpus a second time in the first minute.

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
           -len_control=$len_control -reload=0 -artifact_prefix="$crashes/" -print_final_stats=1)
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
  lim=$(grep -oE 'lim: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  longest=$(largest_file "$corpus")
  summary+=("$(printf '%-24s %12s %10s %8s %8s / %-6s %s' "$target" "${runs:-?}" "${rate:-?}" \
                "${lim:-?}" "$longest" "$(max_len_of "$target")" "$result")")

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
printf '%-24s %12s %10s %8s %17s %s\n' target runs runs/s lim "longest/max_len" result
printf '%s\n' "${summary[@]}"
exit $status
