#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into tests/data/fuzz_seeds/
# (fuzz/make_fuzz_seeds.cpp says what each holds): real transfer functions
# for the report, a short tone in every format the loader reads, projects
# of each shape for the project reader. The output is deterministic but for
# the random serial number that libsndfile gives an Ogg stream.
#   bash scripts/make_fuzz_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SORVANE_FUZZ_BUILD:-$root/build-fuzz}
# shellcheck source=scripts/fuzz_build.sh
source "$root/scripts/fuzz_build.sh"
configure_fuzz_build "$root" "$build"
nice -n 10 cmake --build "$build" -j2 --target make_fuzz_seeds
ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/make_fuzz_seeds" "$root/tests/data/fuzz_seeds"
find "$root/tests/data/fuzz_seeds" -type f | sort | xargs ls -l | awk '{print $5, $9}'
