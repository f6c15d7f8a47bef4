#!/usr/bin/env bash
# Builds everything with the sanitizers and runs every test, then again
# optimised with GCC, then builds the fuzz targets and runs each for a
# bounded time. Installs the Debian packages
# the build and tests need when run as root; otherwise says what to install.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev pkg-config dosfstools mtools groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${missing[@]}"
  else
    echo "Missing packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

cmake --workflow --preset dev
cmake --workflow --preset release-tests
cmake --workflow --preset fuzz
