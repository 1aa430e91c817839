#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a normal build, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Qt-free part cross-built for
# Windows and run under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
"$root/scripts/test-install.sh" "$root/build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build-asan" -DPELIDOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"

# The Qt-free libraries, pelidor-cli and their tests once more, cross-built for Windows with
# mingw-w64 and run under wine with \\.\A: backed by an image file.
"$root/scripts/test-windows.sh" "$root/build-windows"
