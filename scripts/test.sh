#!/usr/bin/env bash
# Builds Quoddle and runs every test, installing missing packages first; the soak of concurrent writers (ctest
# label `soak`, run by .ci/run) is left out, its quick form runs here.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE soak "$@"
