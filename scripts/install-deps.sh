#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that building, running and testing Pelidor need.
#   scripts/install-deps.sh [PACKAGE...]
# With package names, installs those instead (the scripts that need more than the usual set:
# scripts/test-windows.sh, scripts/test-aarch64.sh). Uses sudo only when not run as root.
# Installs nothing that is already there.
set -euo pipefail

packages=("$@")
[ $# -gt 0 ] || packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev
  libcli11-dev
  # pelidor-cli info --hash: SHA-256 and MD5 (Nettle), CRC-32 (zlib).
  nettle-dev zlib1g-dev
  # Zip-wrapped images (.imz, .zip), loaded on first use.
  libzip-dev
  # pelidor-cli catalog: SQLite and PostgreSQL's client (loaded on first use); sqlite3 and
  # the PostgreSQL server for its tests.
  libsqlite3-dev libpq-dev sqlite3 postgresql
  clang libclang-rt-dev
  dosfstools mtools
  # Some tests and scripts/test-aarch64.sh.
  python3
  # The image formats' tests: libdsk's dsktrans judges the IMD and TD0 files we write and read.
  libdsk-utils
  # list --dfxml, the save's record and the catalogue's bench row: The Sleuth Kit's fiwalk.
  sleuthkit
  libfuse3-dev fuse3 gddrescue util-linux
  # exFAT through FUSE: a case-blind file system for extract, one without hard links for naming.
  exfat-fuse exfatprogs
  xvfb xauth x11-utils xdotool imagemagick
  # The window's end-to-end run: a window manager, and the clipboard to read message boxes.
  openbox xclip
  # Installing as a desktop program: icons (Qt SVG), manual pages, the checks of the installed
  # files, shell completions and the Debian package.
  qt6-svg-dev help2man man-db desktop-file-utils appstream libxml2-utils shared-mime-info
  xdg-utils libglib2.0-bin bash-completion zsh fish dpkg-dev file
  # Translations: lupdate and lrelease, and CMake's Qt6LinguistTools package that finds them.
  qt6-l10n-tools qt6-tools-dev
  # scripts/bench.sh: Google Benchmark, and xcb to see the window mapped.
  libbenchmark-dev libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
