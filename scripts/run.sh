#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pelidor's main window. When the machine has no
# floppy drive, drive A: is a virtual floppy: an image file in your data folder, formatted,
# with a few files on it, made once and kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
PELIDOR_TARGETS="pelidor pelidor-cli" "$root/scripts/build.sh" "$root/build"
cli="$root/build/src/cli/pelidor-cli"
gui="$root/build/src/app/pelidor"

if [ -z "${PELIDOR_DRIVE_A:-}" ] && "$cli" drives | grep -q '^A:	-	'; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/Pelidor"
  floppy="$data/virtual-floppy-a.img"
  if [ ! -f "$floppy" ]; then
    mkdir -p "$data"
    truncate -s 1474560 "$floppy"
    "$cli" format "$floppy" --media 1.44M --label PELIDOR --yes
    samples=$(mktemp -d)
    printf 'Pelidor keeps whole floppy disks as image files.\r\n' > "$samples/Read me first.txt"
    printf 'A file with a long name on a FAT12 disk.\r\n' > "$samples/Notes from the archive.txt"
    mkdir "$samples/Letters"
    printf 'Dear reader,\r\n' > "$samples/Letters/Letter.txt"
    mcopy -s -i "$floppy" "$samples/Read me first.txt" "$samples/Notes from the archive.txt" \
      "$samples/Letters" ::/
    rm -rf "$samples"
  fi
  export PELIDOR_DRIVE_A="$floppy"
  echo "No floppy drive found: drive A: is the virtual floppy $floppy"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open the main window on. What pelidor-cli sees:"
  "$cli" drives
  "$cli" list A: || true
  exit 0
fi
exec "$gui"
