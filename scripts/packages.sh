# The Debian packages Quoddle builds and tests with; sourced by the other scripts.
# shellcheck disable=SC2034
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libpng-dev zlib1g-dev libgif-dev libwebp-dev libtiff-dev libinih-dev libcli11-dev)
TEST_PACKAGES=()
