#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window as it starts on a 1024 x 768 screen.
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

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DPELIDOR_BUILD_TESTS=OFF
fi
cmake --build "$build" --target pelidor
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

# A blank 1.44 MB virtual floppy as drive A:, so the program never touches a real drive.
truncate -s 1474560 "$work/floppy.img"
PELIDOR_DRIVE_A="$work/floppy.img" QT_QPA_PLATFORM=xcb "$binary" >"$work/app.log" 2>&1 &
app_pid=$!
sleep "${PELIDOR_SCREENSHOT_WAIT:-3}"
kill -0 "$app_pid" 2>/dev/null || { echo "screenshot.sh: pelidor exited" >&2; cat "$work/app.log" >&2; exit 1; }

if command -v xwininfo >/dev/null; then
    # The main window's outer size, for the record.
    xwininfo -name 'Pelidor  (2)' | grep -E 'Absolute|Width|Height' || true
fi
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "wrote $out"
