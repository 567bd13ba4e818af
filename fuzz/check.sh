#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a fixed number of inputs; fails on any finding.
# Usage: fuzz/check.sh [RUNS]   (default 4000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-4000}
fuzz/build.sh
# The record targets write their inputs to files: keep them in a folder of the check's own,
# removed however the check ends.
scratch=$(mktemp -d "$PWD/build-fuzz/tmp-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
for folder in fuzz/corpus/*/; do
  target=$(basename "$folder")
  echo "fuzz: $target, $runs runs"
  fuzz/run.sh "$target" "-runs=$runs" 2>build-fuzz/check-$target.log || {
    tail -n 40 "build-fuzz/check-$target.log" >&2
    echo "fuzz: $target failed (build-fuzz/check-$target.log)" >&2
    exit 1
  }
  grep -h "stat::number_of_executed_units" "build-fuzz/check-$target.log" || true
done
