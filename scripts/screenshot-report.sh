#!/usr/bin/env bash
# Takes docs/report.png: the report the window shows after saving a disk with unreadable
# sectors (the sectors, the files they belonged to, the picture of the disk). The disk is a
# 1.44 MB virtual floppy with files, behind pelidor-faultfs with sectors that always fail, as
# drive A:. The window is driven with xdotool's keys: Options > Save Image > Save From A:, OK,
# Yes to replace the image it was started with, OK to the save's warning; then the screen is
# grabbed. Runs as root (FUSE); builds pelidor, pelidor-cli and pelidor-faultfs if needed
# (build folder: $PELIDOR_BUILD_DIR, default build/).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
build=${PELIDOR_BUILD_DIR:-$root/build}
out=${1:-$root/docs/report.png}

for tool in Xvfb import xdotool xwininfo mkfs.fat mcopy mdir fusermount3; do
    command -v "$tool" >/dev/null || { echo "screenshot-report.sh: $tool is not installed" >&2; exit 1; }
done

PELIDOR_TARGETS="pelidor pelidor-cli pelidor-faultfs" "$root/scripts/build.sh" "$build"
binary="$build/src/app/pelidor"
faultfs=$(find "$build" -name pelidor-faultfs -type f -perm -u+x | head -n1)
[ -n "$faultfs" ] || { echo "screenshot-report.sh: pelidor-faultfs was not built" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    fusermount3 -uz "$work/mnt" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The disk: a few files, and the sectors of one of them and of a folder made unreadable.
truncate -s 1474560 "$work/floppy.img"
mkfs.fat -n ARCHIVE "$work/floppy.img" >/dev/null
mkdir -p "$work/files/Letters 1994"
for n in 1 2 3; do
    head -c 6000 /dev/urandom | base64 >"$work/files/Letters 1994/Letter to the council $n.txt"
done
head -c 20000 /dev/urandom | base64 >"$work/files/Minutes of the 1994 meeting.txt"
head -c 3000 /dev/urandom >"$work/files/BUDGET.WK1"
mcopy -s -i "$work/floppy.img" "$work/files/"* ::/
# Unreadable: two sectors of the minutes, one of the second letter, one in a FAT copy and a
# stretch near the disk's end (free space).
bad=$(mshowfat -i "$work/floppy.img" "::/Minutes of the 1994 meeting.txt" |
    sed -E 's/.*<([0-9]+)[->].*/\1/' | head -n1)
letter=$(mshowfat -i "$work/floppy.img" "::/Letters 1994/Letter to the council 2.txt" |
    sed -E 's/.*<([0-9]+)[->].*/\1/' | head -n1)
sectors="$((33 + bad - 2 + 5)),$((33 + bad - 2 + 6)),$((33 + letter - 2 + 1)),3"
sectors="$sectors,2500,2501,2502,2503,2504,2505"
mkdir "$work/mnt"
"$faultfs" --bad "$sectors" "$work/floppy.img" "$work/mnt" 2>"$work/faultfs.log"

# The image the window is started with, saved while the disk still read well; the save in
# the window replaces it.
"$build/src/cli/pelidor-cli" save "$work/floppy.img" "$work/Council archive 1994.pld" >/dev/null

start_xvfb 1280x860x24 "$work" || { echo "screenshot-report.sh: Xvfb did not start" >&2; exit 1; }

PELIDOR_DRIVE_A="$work/mnt/disk" QT_QPA_PLATFORM=xcb "$binary" "$work/Council archive 1994.pld" \
    >"$work/app.log" 2>&1 &
app_pid=$!
sleep "${PELIDOR_SCREENSHOT_WAIT:-3}"
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot-report.sh: pelidor exited" >&2; cat "$work/app.log" >&2; exit 1; }

window=$(xdotool search --name 'Pelidor  \(2\)' | head -n1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
key() { xdotool key "$@"; sleep "${PELIDOR_KEY_WAIT:-1}"; }
key alt+o
key s
key a
key Return          # THIS WILL SAVE AN IMAGE OF DRIVE A: ... OK
key alt+y           # A file with this name already exists ... Yes (No is its default)
sleep 4             # the save
key Return          # SOURCE DISK CONTAINED BAD SECTOR/S ... OK
sleep 1
mkdir -p "$(dirname "$out")"
import -window root "$work/screen.png"
# Only the report, cut out of the screen.
report=$(xdotool search --name 'Unreadable Sectors' | head -n1)
geometry=$(xwininfo -id "$report" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h "+" x "+" y}')
convert "$work/screen.png" -crop "$geometry" +repage "$out"
echo "wrote $out"
