#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build, the sources
# checked for 64-bit ARM, a build with AddressSanitizer and UndefinedBehaviorSanitizer, and the
# Qt-free part cross-built for Windows and run under wine. Each stage ends with a line
# "stage NAME: N s", also when it fails.
# The Linux test runs set PELIDOR_REQUIRE_FULL_TESTS=1: install-deps.sh has installed every
# tool the tests use, so a test that would skip for want of one fails instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# stage NAME COMMAND...: runs COMMAND and reports its wall time; fails when it fails.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "stage $name: $((SECONDS - start)) s"
  return "$status"
}

stage install-deps "$root/scripts/install-deps.sh"

# The Linux builds treat warnings as errors: the code has none, and new code adds none.
stage build "$root/scripts/build.sh" "$root/build" -DPELIDOR_WERROR=ON
stage ctest env PELIDOR_REQUIRE_FULL_TESTS=1 \
  ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
stage install-check "$root/scripts/test-install.sh" "$root/build"
# Every source the build compiled, compiled again for aarch64 with -fsyntax-only.
stage aarch64-syntax "$root/scripts/test-aarch64.sh" "$root/build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage build-asan "$root/scripts/build.sh" "$root/build-asan" -DPELIDOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DPELIDOR_WERROR=ON
stage ctest-asan env PELIDOR_REQUIRE_FULL_TESTS=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"

# The Qt-free libraries, pelidor-cli and their tests once more, cross-built for Windows with
# mingw-w64 and run under wine with \\.\A: backed by an image file.
stage windows "$root/scripts/test-windows.sh" "$root/build-windows"
