#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine, run as root:
#   bash scripts/dev.sh run    install what is missing, build, start Sorvane
#   bash scripts/dev.sh test   install what is missing, build, run every test,
#                              then again built with the address and
#                              undefined-behaviour sanitizers, and the tests
#                              of the threaded parts with the thread sanitizer
# Installing is idempotent and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqcustomplot-dev libqcustomplot2.1-qt6
  portaudio19-dev libsndfile1-dev libfftw3-dev libeigen3-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev nettle-dev
  python3-scipy gcc appstream shared-mime-info groff-base
  ccache
  libasound2-plugins
  fonts-liberation2 fonts-noto-color-emoji
  dpkg-dev
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# Rebuilds of an unchanged file come from the compiler cache, also across
# clones of the project in other folders.
use_compiler_cache() {
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)} CCACHE_NOHASHDIR=1
}

build() {
  cmake --preset default >/dev/null
  cmake --build --preset default
}

case "${1:-}" in
  run)
    install_missing
    use_compiler_cache
    build
    exec build/default/src/app/sorvane
    ;;
  test)
    install_missing
    use_compiler_cache
    build
    ctest --preset default -j2
    bash scripts/run_asan.sh
    bash scripts/run_tsan.sh
    ;;
  *)
    echo "usage: bash scripts/dev.sh run|test" >&2
    exit 2
    ;;
esac
