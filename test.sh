#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-test/) and runs them all through CTest, windows included, without a display; then
# builds the fuzz targets with clang (in build-fuzz/) and runs each on a few thousand inputs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
# Each folder of src/ uses only the folders below it, and no core file includes a window header.
scripts/checklayers.sh
generator=Ninja; command -v ninja >/dev/null || generator="Unix Makefiles"
cmake -S . -B build-test -G "$generator" -DCMAKE_BUILD_TYPE=Debug -DRAVELIN_SANITIZE=ON \
  -DRAVELIN_TESTS=ON -DRAVELIN_BENCH=ON -DRAVELIN_WERROR=ON >/dev/null
cmake --build build-test --parallel "$(nproc)"
# Some warnings (-Wrestrict, -Wmaybe-uninitialized) come only with the optimiser: the programs
# are also built as run.sh builds them, with the benchmarks that are run from a Release build,
# and a warning there fails the run too.
cmake -S . -B build-release -G "$generator" -DCMAKE_BUILD_TYPE=Release -DRAVELIN_TESTS=OFF \
  -DRAVELIN_BENCH=ON -DRAVELIN_WERROR=ON >/dev/null
cmake --build build-release --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
# Qt's runtime folder and every temporary file of the tests go to a folder of this run's own.
scratch=$(mktemp -d "$PWD/build-test/tmp-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch XDG_RUNTIME_DIR=$scratch
chmod 700 "$scratch"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-test && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
fuzz/check.sh 4000
