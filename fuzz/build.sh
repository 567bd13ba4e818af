#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 in build-fuzz/ (beside the main build, which stays g++).
# Usage: fuzz/build.sh [--corpus]   (--corpus also rewrites the generated seeds of fuzz/corpus/)
set -euo pipefail
cd "$(dirname "$0")/.."
generator=Ninja; command -v ninja >/dev/null || generator="Unix Makefiles"
CXX=clang++-14 CC=clang-14 cmake -S fuzz -B build-fuzz -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel "${FUZZ_BUILD_JOBS:-$(nproc)}"
if [[ "${1:-}" == --corpus ]]; then
  ASAN_OPTIONS=detect_leaks=0 build-fuzz/make_corpus fuzz/corpus
fi
