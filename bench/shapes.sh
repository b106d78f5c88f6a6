#!/usr/bin/env bash
# Times the ring set, the text picture and the HTML page of the costliest shapes the engine admits, and how long
# it takes to refuse the ones past its limits (build/bin/shape_bench), and prints the fastest of REPS repetitions
# of each: the figure least disturbed by other work on the machine. Takes a few minutes and about 1 GiB of memory.
#
# Usage: bench/shapes.sh [REPS [FILTER]]    REPS repetitions (default 3); FILTER a regular expression of the
#                                           benchmarks to run (default all), e.g. 'Ring/w:8/'
set -euo pipefail
cd "$(dirname "$0")/.."
REPS=${1:-3}
FILTER=${2:-.}
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target shape_bench >/dev/null
build/bin/shape_bench --benchmark_filter="$FILTER" --benchmark_repetitions="$REPS" \
  --benchmark_display_aggregates_only=true 2>&1 | grep -Ev '_(mean|median|stddev|cv) '
