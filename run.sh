#!/usr/bin/env bash
# Installs what is missing, builds Ravelin (Release, in build/) and starts it with the given
# record files, or with the example pair when none is given.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: no display (DISPLAY is not set); start Ravelin from a desktop session." >&2
  exit 1
fi
generator=Ninja; command -v ninja >/dev/null || generator="Unix Makefiles"
cmake -S . -B build -G "$generator" -DCMAKE_BUILD_TYPE=Release -DRAVELIN_TESTS=OFF -DRAVELIN_BENCH=OFF >/dev/null
cmake --build build --parallel "$(nproc)"
if [[ $# -eq 0 ]]; then
  set -- examples/example.iab examples/example.vmn
fi
exec build/src/app/ravelin "$@"
