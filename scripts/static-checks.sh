#!/usr/bin/env bash
# Static checks of src/ and plugins/: clang-tidy with the checks of .clang-tidy, and cppcheck with the
# suppressions of scripts/cppcheck.supp, both on the compile commands of the normal build
# (build/compile_commands.json, made here by scripts/build.sh when missing). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${STATIC_PACKAGES[@]}"
# The window's sources include files that the build generates (moc), so the build runs first.
scripts/build.sh

echo "== clang-tidy"
run-clang-tidy -p build -quiet -j"$(nproc)" "$PWD/src/" "$PWD/plugins/" >build/clang-tidy.log 2>&1 || {
  grep -E -A3 'warning:|error:' build/clang-tidy.log
  echo "clang-tidy found the problems above (whole log: build/clang-tidy.log)" >&2
  exit 1
}
echo "clean"

echo "== cppcheck"
cppcheck --project=build/compile_commands.json -ibuild/ -itests/ -ibench/ --std=c++20 \
  --enable=warning,performance,portability --inline-suppr --suppressions-list=scripts/cppcheck.supp \
  --error-exitcode=1 -q -j"$(nproc)"
echo "clean"
