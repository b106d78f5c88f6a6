#!/usr/bin/env bash
# Builds Quoddle with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs the whole test
# suite there, installing missing packages first. Extra arguments go to ctest (e.g. -R dib).
#
# Any report ends the program that makes it, so a test that meets one fails. Leaks are checked everywhere; only
# the leaks that Qt and fontconfig keep on purpose until the process ends are suppressed (lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
[ -f build-asan/build.ninja ] ||
  cmake -S . -B build-asan -G Ninja -DQUODDLE_SANITIZE=ON -DQUODDLE_BUILD_BENCH=OFF
cmake --build build-asan

# heif.spi asks glibc to fill every block it hands out (see plugins/heif/predictable_memory.h); AddressSanitizer's
# allocator ignores that request and fills only a block's first 4 KiB unless told to fill them whole.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
ASAN_OPTIONS+=":max_malloc_fill_size=2147483647"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE soak "$@"
