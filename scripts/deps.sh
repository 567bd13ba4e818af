#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root), or prints the one line that would.
# Usage: scripts/deps.sh [test]   ("test" adds what the tests and benchmarks need)
set -euo pipefail
packages=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-charts-dev qt6-serialport-dev
          libgeographiclib-dev libssl-dev libgl-dev)
if [[ "${1:-}" == test ]]; then
  packages+=(libgtest-dev libgmock-dev googletest libbenchmark-dev libfftw3-dev
            clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
