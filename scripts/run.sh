#!/usr/bin/env bash
# Builds Quoddle and starts its window. Without a display it says so and shows how to use the batch tool.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${RUN_PACKAGES[@]}"
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here, so the window cannot start; the batch tool does the same work:"
  build/bin/quoddle-cli --help
  exit 0
fi
exec build/bin/quoddle "$@"
