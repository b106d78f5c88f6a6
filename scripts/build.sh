#!/usr/bin/env bash
# Configures (once) and builds Quoddle into build/, installing missing build packages first.
# Extra arguments go to the first configure, e.g. -DCMAKE_BUILD_TYPE=Debug.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja "$@"
cmake --build build
