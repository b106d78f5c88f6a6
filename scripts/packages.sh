# The Debian packages Quoddle builds, runs and tests with; sourced by the other scripts.
# shellcheck disable=SC2034
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libpng-dev zlib1g-dev libgif-dev libwebp-dev libtiff-dev libinih-dev libcli11-dev qt6-base-dev
  libheif-dev libavif-dev libjxl-dev liblcms2-dev)
RUN_PACKAGES=(fonts-ipafont-gothic)
TEST_PACKAGES=(xvfb xdotool x11-utils chromium python3 desktop-file-utils parallel man-db groff-base
  libheif-examples libavif-bin libjxl-tools webp liblcms2-utils python3-pil icc-profiles-free)
# The hardening builds: Clang and its sanitizer run-times for the fuzz targets (scripts/fuzz.sh), and the static
# checkers (scripts/static-checks.sh).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
STATIC_PACKAGES=(clang-tidy cppcheck)
# What bench/jobs.sh times the batch tool with, the terminal programs bench/show.sh measures show against, and what
# bench/photos.sh makes its photos with and compares against.
BENCH_PACKAGES=(hyperfine chafa jp2a libvips-tools webp libheif-examples libavif-bin libjxl-tools)
