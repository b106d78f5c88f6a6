#!/usr/bin/env bash
# Builds Quoddle and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
echo "Quoddle's engine is built (build/): resampling, ring sets and text pictures."
echo "The window and the batch tool are not there yet; run the tests with ./scripts/test.sh."
