#!/usr/bin/env bash
# Cross-builds the Qt-free libraries, pelidor-cli and their tests for 64-bit Windows with
# mingw-w64 and runs the tests under wine64, with drive A:'s raw device \\.\A: backed by a
# 1.44MB image file. The window's sources (src/app) are compiled with -fsyntax-only against
# the host's Qt 6 headers (cmake/WindowsAppSyntax.cmake), so their Windows code is checked
# although there is no Qt for mingw-w64 to build the window with.
#   scripts/test-windows.sh [BUILD_DIR]        (default: build-windows)
# Installs what is missing (mingw-w64, wine, the GoogleTest sources) with apt-get, using sudo
# only when not run as root. PELIDOR_WINDOWS_TEST_TIMEOUT bounds the test run (seconds, 900).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
timeout_s=${PELIDOR_WINDOWS_TEST_TIMEOUT:-900}

# --- packages --------------------------------------------------------------------------------
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest libcli11-dev qt6-base-dev)
# The "wine" package adds the wine64/wineserver wrappers on PATH; wine64 alone suffices.
if apt-cache show wine >/dev/null 2>&1; then
  packages+=(wine)
fi
"$root/scripts/install-deps.sh" "${packages[@]}"

find_tool() {  # find_tool NAME...: the first of the names on PATH or in /usr/lib/wine
  for n in "$@"; do
    if command -v "$n" >/dev/null 2>&1; then command -v "$n"; return 0; fi
    if [ -x "/usr/lib/wine/$n" ]; then echo "/usr/lib/wine/$n"; return 0; fi
  done
  echo "test-windows.sh: none of $* found" >&2
  return 1
}
wine=$(find_tool wine64 wine)
# The server binary itself: Debian's wineserver wrapper adds -p0, which would end the server
# with its last client.
wineserver=$(find_tool wineserver64 wineserver)

toolchain="$root/cmake/mingw-w64.cmake"
deps="$build/_deps"
prefix="$deps/prefix"

# --- GoogleTest and CLI11 for the cross tree ---------------------------------------------------
if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "Building GoogleTest for mingw-w64"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j "$(nproc)" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi
# CLI11 is header-only: its package files are used from a prefix inside the cross tree, so no
# host include folder (/usr/include) reaches the cross compiler.
if [ ! -f "$prefix/share/cmake/CLI11/CLI11Config.cmake" ]; then
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  ln -sfn /usr/include/CLI "$prefix/include/CLI"
  cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
fi

# --- build -----------------------------------------------------------------------------------
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Tests are listed when ctest runs (under wine), not at build time, so the build needs no wine.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
  -DPELIDOR_BUILD_GUI=OFF \
  -DPELIDOR_WINDOWS_APP_SYNTAX=ON \
  -DGTest_DIR="$prefix/lib/cmake/GTest" \
  -DCLI11_DIR="$prefix/share/cmake/CLI11" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$(nproc)"

# --- a private wine prefix with A: mapped to an image file -----------------------------------
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer dialogs
export WINESERVER="$wineserver"
drive_image="$build/drive-a.img"
rm -f "$drive_image"
truncate -s 1474560 "$drive_image"
export PELIDOR_TEST_WINDOWS_DRIVE_IMAGE="$drive_image"

stop_wineserver() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
}
trap stop_wineserver EXIT
# A persistent server, and wine's own services started now with no pipe of ours: a service
# that inherited ctest's output pipes would keep ctest waiting until its timeout.
mkdir -p "$WINEPREFIX"
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot --init </dev/null >/dev/null 2>&1
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$drive_image" "$WINEPREFIX/dosdevices/a::"

# --- tests -----------------------------------------------------------------------------------
set +e
# Under load wine now and then fails to start a test program at all (no output, 0.01 s); such a
# test is run once more. A test that fails twice fails the run.
timeout --kill-after=30 "$timeout_s" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:2 </dev/null
status=$?
set -e
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "test-windows.sh: the tests did not finish within ${timeout_s} s" >&2
fi
exit "$status"
