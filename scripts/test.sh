#!/usr/bin/env bash
# Builds Quoddle and runs every test, installing missing packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
