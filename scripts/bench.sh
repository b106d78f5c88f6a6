#!/usr/bin/env bash
# Builds Quoddle and runs its Google Benchmark programs (extra arguments go to each, e.g. --benchmark_filter=Ring).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
for program in build/bin/*_bench; do
  echo "== ${program##*/}"
  "$program" "$@"
done
