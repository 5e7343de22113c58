# Sourced by run_fuzzers.sh and make_fuzz_seeds.sh: configures the fuzz build.
#   configure_fuzz_build ROOT BUILD_DIR
# clang and its runtime libraries (libFuzzer, sanitizers) come from Debian;
# only the fuzz build needs them. The whole build is instrumented for
# coverage, AddressSanitizer and UBSan; fuzz/coverage_ignorelist.txt keeps
# Eigen's inner loops out of the coverage feedback and
# fuzz/sanitizer_ignorelist.txt out of UBSan's checks (not out of
# AddressSanitizer's).
configure_fuzz_build() {
  local root=$1 build=$2
  local packages=(clang libclang-rt-14-dev) missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fsanitize-coverage-ignorelist=$root/fuzz/coverage_ignorelist.txt -fsanitize-ignorelist=$root/fuzz/sanitizer_ignorelist.txt" \
    -DSORVANE_FUZZ=ON -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_BENCH=OFF >/dev/null
}
