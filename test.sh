#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-test/) and runs them all through CTest, windows included, without a display; then
# builds the fuzz targets with clang (in build-fuzz/) and runs each on a few thousand inputs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
generator=Ninja; command -v ninja >/dev/null || generator="Unix Makefiles"
cmake -S . -B build-test -G "$generator" -DCMAKE_BUILD_TYPE=Debug -DRAVELIN_SANITIZE=ON \
  -DRAVELIN_TESTS=ON -DRAVELIN_BENCH=ON >/dev/null
cmake --build build-test --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-test && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
fuzz/check.sh 4000
