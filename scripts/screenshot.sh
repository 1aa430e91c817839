#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window on a 1024 x 768 screen, showing the files of a
# virtual floppy in drive A: (Edit > Display Files > From Disk, clicked with xdotool when it is
# installed; without it the window is taken as it starts). With pelidor-faultfs (root, FUSE)
# and xdotool it also takes docs/screenshot-transfer.png: the transfer window during a save
# from a floppy slowed to a real drive's pace.
# Builds the pelidor binary if needed (build folder: $PELIDOR_BUILD_DIR, default build/),
# runs it on a private Xvfb server and grabs the screen with ImageMagick's import.
#
# With openbox installed the windows have their frames; without a window manager they have
# no frame or title bar, and the main window's outer size is its own size, 870 x 537 on this
# screen (menu bar included).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
build=${PELIDOR_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshot.png}

for tool in Xvfb import cmake; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is not installed" >&2; exit 1; }
done

PELIDOR_TARGETS=pelidor "$root/scripts/build.sh" "$build"
binary="$build/src/app/pelidor"
faultfs="$build/src/drive/faultfs/pelidor-faultfs"
transfer_out="$(dirname "$out")/screenshot-transfer.png"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
mounted=""
cleanup() {
    # The program lets go of the slowed floppy before it is unmounted.
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    [ -n "$mounted" ] && fusermount3 -u "$mounted" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 1024x768x24 "$work" || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    sleep 1
fi

# A 1.44 MB virtual floppy with a few files as drive A:, so the program never touches a real
# drive.
truncate -s 1474560 "$work/floppy.img"
if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
    mkfs.fat -n ARCHIVE "$work/floppy.img" >/dev/null
    mkdir "$work/files" "$work/files/Letters"
    printf 'Minutes of the 1994 meeting\r\n' >"$work/files/Minutes of the 1994 meeting.txt"
    printf 'Budget\r\n' >"$work/files/BUDGET.WK1"
    printf 'Dear reader\r\n' >"$work/files/Letters/Letter.txt"
    mcopy -s -i "$work/floppy.img" "$work/files/"* ::/
fi
drive_a="$work/floppy.img"
# A slowed copy of the floppy (every read of the file waits 60 ms; a save's read of a track
# is about three of them, about a real drive's turn), so that the transfer window stays up
# long enough to be taken.
if [ -x "$faultfs" ] && [ -e /dev/fuse ] && command -v fusermount3 >/dev/null &&
    command -v xdotool >/dev/null && [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/mnt"
    if "$faultfs" --slow 60 "$work/floppy.img" "$work/mnt" 2>"$work/faultfs.log"; then
        mounted="$work/mnt"
        drive_a="$work/mnt/disk"
    fi
fi
# The image to save to: named on the command line, not yet written.
mkdir "$work/Archive"
PELIDOR_DRIVE_A="$drive_a" QT_QPA_PLATFORM=xcb "$binary" "$work/Archive/meeting-1994.pld" \
    >"$work/app.log" 2>&1 &
app_pid=$!
sleep "${PELIDOR_SCREENSHOT_WAIT:-3}"
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot.sh: pelidor exited" >&2; cat "$work/app.log" >&2; exit 1; }

if command -v xwininfo >/dev/null; then
    # The main window's outer size, for the record.
    xwininfo -name 'Pelidor  (2)' | grep -E 'Absolute|Width|Height' || true
fi
if command -v xdotool >/dev/null; then
    # Edit > Display Files > From Disk, by the menus' access keys.
    xdotool search --sync --onlyvisible --name '^Pelidor  \(2\)$' windowactivate --sync
    xdotool key alt+e
    sleep 0.5
    xdotool key d
    sleep 0.5
    xdotool key d
    sleep 1
    xdotool mousemove 1000 760
    sleep 0.5
fi
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "wrote $out"

if [ -n "$mounted" ]; then
    # Options > Save Image > Save From A: into a new file, OK to the question; the shot is
    # taken while the slowed floppy is read.
    xdotool key alt+o
    sleep 0.5
    xdotool key s
    sleep 0.5
    xdotool key a
    xdotool search --sync --onlyvisible --name '^Pelidor$' windowactivate --sync
    sleep 0.5
    xdotool key Return
    xdotool search --sync --onlyvisible --name '^Saving Image of DRIVE A: to File\.$' >/dev/null
    sleep 3
    import -window root "$transfer_out"
    echo "wrote $transfer_out"
fi
