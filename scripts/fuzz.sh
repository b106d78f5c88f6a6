#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ (Clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for a bounded time on a fresh copy of its seed corpus, installing missing packages first.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     SECONDS for each target (default 60); all targets when none is named
#
# FUZZ_SEED fixes libFuzzer's random seed, so that a run can be repeated input for input (CI sets it); without it
# every run takes a new seed and explores further.
#
# Seeds come from tests/data/ (files of the target's format up to 64 KiB, so that each run stays fast) and from
# tests/data/regressions/<reader>/; the JPEG target also gets small files that jpeg_seeds writes. A crash, a leak,
# a sanitizer report or an input slower than 10 s is a finding: it is kept in build-fuzz/findings/ and the script
# fails once every target has run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/deps.sh "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(dib_fuzz plugin_dib_fuzz info_fuzz colour_fuzz jpeg_spi_fuzz png_spi_fuzz gif_spi_fuzz webp_spi_fuzz tiff_spi_fuzz
    heif_spi_fuzz avif_spi_fuzz jxl_spi_fuzz)

# The pixel cap is 2^20 here rather than 2^27, so that inputs claiming pictures at the cap stay cheap to run.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags+=" -DQUODDLE_FUZZ_PIXEL_CAP=1048576"
[ -f build-fuzz/build.ninja ] ||
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUODDLE_BUILD_FUZZERS=ON -DQUODDLE_BUILD_TESTS=OFF \
    -DQUODDLE_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
cmake --build build-fuzz --target "${targets[@]}" jpeg_seeds

data=tests/data
# The files of the regression folder of one reader, if it has any.
regressions() {
  [ -d "$data/regressions/$1" ] && find "$data/regressions/$1" -type f
  return 0
}
# The seed files of one target, one a line.
seeds() {
  local small=(-type f -size -65k)
  case "$1" in
    dib_fuzz) find "$data" "${small[@]}" -iname '*.bmp' -not -path "$data/regressions/*"
      regressions bitmap ;;
    plugin_dib_fuzz) find "$data" "${small[@]}" -iname '*.bmp' -not -path "$data/regressions/*"
      regressions plugin-output ;;
    info_fuzz) find "$data" "${small[@]}" \( -name '*.md' -o -name '*.tsv' -o -name '*.txt' \)
      regressions info ;;
    colour_fuzz) find "$data" "${small[@]}" \( -iname '*.icc' -o -iname '*.icm' \)
      find /usr/share/color/icc "${small[@]}" \( -iname '*.icc' -o -iname '*.icm' \) 2> /dev/null
      regressions colour ;;
    jpeg_spi_fuzz) find "$data" "${small[@]}" \( -iname '*.jpg' -o -iname '*.jpeg' \) ;;&
    png_spi_fuzz) find "$data" "${small[@]}" -iname '*.png' ;;&
    gif_spi_fuzz) find "$data" "${small[@]}" -iname '*.gif' ;;&
    webp_spi_fuzz) find "$data" "${small[@]}" -iname '*.webp' ;;&
    tiff_spi_fuzz) find "$data" "${small[@]}" \( -iname '*.tif' -o -iname '*.tiff' \) ;;&
    heif_spi_fuzz) find "$data" "${small[@]}" \( -iname '*.heic' -o -iname '*.heif' -o -iname '*.avif' \) ;;&
    avif_spi_fuzz) find "$data" "${small[@]}" \( -iname '*.avif' -o -iname '*.heic' \) ;;&
    jxl_spi_fuzz) find "$data" "${small[@]}" -iname '*.jxl' ;;&
    *_spi_fuzz) regressions "${1%_spi_fuzz}" ;;
  esac
  return 0
}

# heif.spi asks glibc to fill every block it hands out (plugins/heif/predictable_memory.h), so that samples a damaged
# stream leaves unset do not show what the heap held; AddressSanitizer's allocator ignores that request and fills
# only a block's first 4 KiB unless told to fill them whole, as scripts/sanitize.sh tells it too.
export ASAN_OPTIONS="quarantine_size_mb=64:detect_leaks=1:abort_on_error=1:max_malloc_fill_size=2147483647"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"  # libraries' leaks, never ours
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p build-fuzz/findings
failed=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  rm -rf "$corpus"
  mkdir -p "$corpus"
  seeds "$target" | while IFS= read -r file; do cp "$file" "$corpus/$(basename "$(dirname "$file")")-$(basename "$file")"; done
  [ "$target" = jpeg_spi_fuzz ] && build-fuzz/bin/jpeg_seeds "$corpus"
  echo "== $target: $(find "$corpus" -type f | wc -l) seeds, $seconds s"
  # A finding the target itself reports keeps its input here even if libFuzzer writes no artifact for it.
  if ! QUODDLE_FUZZ_FINDING="build-fuzz/findings/$target-finding" build-fuzz/bin/"$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      ${FUZZ_SEED:+-seed="$FUZZ_SEED"} -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
      2>build-fuzz/$target.log; then
    failed+=("$target")
    tail -n 60 "build-fuzz/$target.log"
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "build-fuzz/$target.log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]} (inputs in build-fuzz/findings/)" >&2
  exit 1
fi
