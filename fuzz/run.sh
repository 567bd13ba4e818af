#!/usr/bin/env bash
# Runs one fuzz target (built by fuzz/build.sh) from its seeds in fuzz/corpus/TARGET/.
# Usage: fuzz/run.sh TARGET SECONDS     fuzz for that long
#        fuzz/run.sh TARGET -runs=N     run N inputs, at most 90 s (what ./test.sh does)
# New inputs go to build-fuzz/corpus/TARGET/ and a crash to build-fuzz/crash-TARGET-*; keep a
# crash's input in fuzz/corpus/TARGET/ once its fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 2 ]] || { echo "usage: fuzz/run.sh TARGET SECONDS|-runs=N" >&2; exit 2; }
target=$1
binary=build-fuzz/${target}_fuzz
[[ -x $binary ]] || { echo "fuzz/run.sh: no $binary (run fuzz/build.sh)" >&2; exit 2; }
[[ -d fuzz/corpus/$target ]] || { echo "fuzz/run.sh: no fuzz/corpus/$target" >&2; exit 2; }
if [[ $2 == -runs=* ]]; then
  # A slow target stops at the time limit instead, so that the check stays short.
  limit=("$2" "-max_total_time=${FUZZ_CHECK_SECONDS:-90}")
else
  limit=("-max_total_time=$2")
fi
work=build-fuzz/corpus/$target
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# 1 s an input is a hang; 512 MB an allocation is past every reader's own limits.
exec "$binary" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=65536 \
  -artifact_prefix="build-fuzz/crash-$target-" -print_final_stats=1 "$work" "fuzz/corpus/$target"
