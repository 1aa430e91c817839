#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window on a 1024 x 768 screen, showing the files of a
# virtual floppy in drive A: (Edit > Display Files > From Disk, clicked with xdotool when it is
# installed; without it the window is taken as it starts).
# Builds the pelidor binary if needed (build folder: $PELIDOR_BUILD_DIR, default build/),
# runs it on a private Xvfb server and grabs the screen with ImageMagick's import.
#
# No window manager runs, so the window has no frame or title bar: its outer size is its own
# size, 870 x 537 on this screen (menu bar included).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELIDOR_BUILD_DIR:-$root/build}
out=${1:-$root/docs/screenshot.png}

for tool in Xvfb import cmake; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is not installed" >&2; exit 1; }
done

PELIDOR_TARGETS=pelidor "$root/scripts/build.sh" "$build"
binary="$build/src/app/pelidor"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshot.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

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
PELIDOR_DRIVE_A="$work/floppy.img" QT_QPA_PLATFORM=xcb "$binary" >"$work/app.log" 2>&1 &
app_pid=$!
sleep "${PELIDOR_SCREENSHOT_WAIT:-3}"
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot.sh: pelidor exited" >&2; cat "$work/app.log" >&2; exit 1; }

if command -v xwininfo >/dev/null; then
    # The main window's outer size, for the record.
    xwininfo -name 'Pelidor  (2)' | grep -E 'Absolute|Width|Height' || true
fi
if command -v xdotool >/dev/null; then
    # The menu bar's Edit item, then Display Files > From Disk, by their places in the window.
    read -r wx wy < <(xwininfo -name 'Pelidor  (2)' |
        awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
    xdotool mousemove $((wx + 58)) $((wy + 9)) click 1
    sleep 0.5
    xdotool mousemove $((wx + 108)) $((wy + 31))
    sleep 0.5
    xdotool mousemove $((wx + 223)) $((wy + 31)) click 1
    sleep 0.5
    xdotool mousemove 1000 760
    sleep 0.5
fi
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "wrote $out"
