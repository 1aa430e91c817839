#!/usr/bin/env bash
# The main window driven as a user drives it: a real X server (Xvfb), a window manager
# (openbox) and xdotool for the mouse and keyboard. Drive A: is a 1.44 MB virtual floppy.
#   tests/e2e/window-e2e.sh PELIDOR_BINARY PELIDOR_CLI_BINARY DRAG_SOURCE_BINARY
# 1. An image dragged from another program (DRAG_SOURCE_BINARY, tests/e2e/DragSource.cpp) and
#    dropped on the window opens with its listing; its description is edited in the memo and
#    the window closed with its close box; the image's trailer then holds the new text.
# 2. Started again with the image as its argument, the memo shows the stored description and
#    Restore Image is selected; Enter three times then changes neither the image nor the
#    floppy (the restore question has Cancel under Enter).
# 3. Save with Enter alone: Save Image selected, a new name typed into the file-name box,
#    Enter, Enter to the question; the new image does not take over the old description.
#    Options > Verify Disk Against Image... then finds the floppy the same as that image, and
#    names the sector after one byte of it is changed on the floppy.
#    File > Open of the first image with Save Image selected: Enter x3 changes neither file.
# 4. Restoring a text file shows only the not-an-image message.
# 5. Format A: asks for confirmation naming the drive; Enter there formats nothing, OK does
#    and the floppy is then empty.
# 6. Edit > Image Contents... on a blank image; a folder dragged from another program and
#    dropped on its tree goes into the image, which fsck.fat finds clean and mcopy gives back.
# Message boxes are read through the clipboard (their text is selectable) with xclip.
# Exits 77 (skipped) when a tool is missing; with PELIDOR_REQUIRE_FULL_TESTS=1 (scripts/test.sh,
# where the setup installs every tool) that fails instead, with 1.
set -euo pipefail

# shellcheck source=scripts/xvfb.sh
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/xvfb.sh"

usage="usage: window-e2e.sh PELIDOR_BINARY PELIDOR_CLI_BINARY DRAG_SOURCE_BINARY"
binary=${1:?$usage}
cli=${2:?$usage}
drag_source=${3:?$usage}
missing_tool_status=77
[ "${PELIDOR_REQUIRE_FULL_TESTS:-}" = 1 ] && missing_tool_status=1
for tool in Xvfb openbox xdotool xclip xprop xwininfo mkfs.fat mcopy mdir fsck.fat; do
    command -v "$tool" >/dev/null || {
        echo "window-e2e: $tool is not installed"
        exit "$missing_tool_status"
    }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "window-e2e: FAILED: $*" >&2
    [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
    exit 1
}
step() { echo "window-e2e: $*"; }

start_xvfb 1024x768x24 "$work" || fail "Xvfb did not start"
pids+=("$xvfb_pid")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# The virtual floppy: a FAT12 file system with two files.
floppy=$work/floppy.img
truncate -s 1474560 "$floppy"
mkfs.fat -n E2EDISK "$floppy" >/dev/null
printf 'first file\r\n' >"$work/README.TXT"
printf 'second file\r\n' >"$work/NOTES.DOC"
mcopy -i "$floppy" "$work/README.TXT" "$work/NOTES.DOC" ::/
export PELIDOR_DRIVE_A=$floppy
export QT_QPA_PLATFORM=xcb
# Settings of its own: a window size or place remembered by the user's own runs (or another
# test's) would move every control this script clicks.
export XDG_CONFIG_HOME=$work/config

# The id of the first visible window whose name matches the pattern $1, waiting up to 30 s
# for one. A search that meets a window closing under it fails with BadWindow; it is tried
# again rather than ending the run.
find_window() {
    local ids
    for _ in $(seq 300); do
        ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null) || ids=""
        if [ -n "$ids" ]; then
            printf '%s\n' "$ids" | head -n1
            return 0
        fi
        sleep 0.1
    done
    fail "no window named '$1' appeared"
}

main_title='Pelidor  (2)'
app_pid=""
start() {
    "$binary" "$@" >>"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    main=$(find_window "^${main_title//(/\\(}\$")
    sleep 1
    geometry
}

# The main window's client area (X Y W H) and frame (L R T B); Wo, Ho its outer size.
geometry() {
    # xwininfo, not xdotool: under a reparenting window manager xdotool's position is off by
    # the frame.
    read -r X Y WIDTH HEIGHT < <(xwininfo -id "$main" | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}')
    read -r L R T B < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    Wo=$((WIDTH + L + R))
    # The layout's height is the outer height without the status bar (22 pixels with a
    # 13-pixel font): the fractions below are of the layout's size.
    Ho=$((HEIGHT + T + B - 22))
    # The menu bar's height above the controls (a 13-pixel font).
    menu=20
}

# Clicks the point at fractions fx, fy of the outer size plus dx, dy pixels, in the controls'
# area below the menu bar (the layout's rules place every control so).
click_at() {
    local x y
    x=$(awk -v w="$Wo" -v f="$1" -v d="$3" 'BEGIN { printf "%d", w * f + d }')
    y=$(awk -v h="$Ho" -v f="$2" -v d="$4" 'BEGIN { printf "%d", h * f + d }')
    xdotool mousemove $((X + x)) $((Y + menu + y)) click 1
    sleep 0.3
}
# The description memo: left 2.4 %, width 26.8 %; top 25.2 % + 39.4 % + 25, height 12.5 %.
click_memo() { click_at 0.158 0.7085 0 25; }
# The file-name box: left 35 %, width 50.6 %; top 6.9 %, 24 pixels high.
click_name_box() { click_at 0.603 0.069 0 12; }

# Starts a drag of PATH as a hand does: the drag source shows PATH at the screen's corner, the
# button goes down on it and the pointer moves away in steps. The caller moves on to where the
# drop goes, lets go and ends the source (source_pid).
start_drag() {
    "$drag_source" "$1" >>"$work/app.log" 2>&1 &
    source_pid=$!
    pids+=("$source_pid")
    source_window=$(find_window '^drag source$')
    xdotool windowmove --sync "$source_window" 0 0
    sleep 0.5
    xdotool mousemove 40 40 mousedown 1
    sleep 0.3
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((40 + i * 40)) $((40 + i * 30))
        sleep 0.1
    done
}

# The text of the message box now open (title "Pelidor"), copied through the clipboard: its
# text is selectable, so a click on its first line, Ctrl+A and Ctrl+C copy it. Empty when no
# box is open. xclip stays behind to serve the emptied clipboard: it must not hold this
# function's output.
box_text() {
    local box bx by
    box=$(xdotool search --onlyvisible --name '^Pelidor$' 2>/dev/null | head -n1 || true)
    [ -n "$box" ] || return 0
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    read -r bx by < <(xwininfo -id "$box" | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    # Right of the icon, on the first line of the text.
    xdotool mousemove $((bx + 80)) $((by + 17)) click 1
    sleep 0.2
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null || true
}
wait_box() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Pelidor$' >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "no message box appeared ($1)"
}
# Answers the open box with the keys $1 (separated by spaces) and waits until that box has gone, so that a wait_box
# after it finds the next box, not this one still closing on a loaded machine.
answer_box() {
    local box
    local ids
    box=$(find_window '^Pelidor$')
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    local keys
    read -r -a keys <<<"$1"
    xdotool key "${keys[@]}"
    for _ in $(seq 100); do
        if ids=$(xdotool search --onlyvisible --name '^Pelidor$' 2>/dev/null) || [ -z "$ids" ]; then
            printf '%s\n' "$ids" | grep -qx "$box" || break
        fi
        sleep 0.1
    done
    sleep 0.3
}
# Clicks the close box: openbox puts it at the right end of the title bar.
close_box() {
    geometry
    xdotool mousemove $((X + WIDTH + R - 12)) $((Y - T / 2)) click 1
}
wait_exit() {
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "the program did not end after $1"
}

# Enter three times in the file-name box, which names $image: neither $image nor the floppy
# may change ($1 says when, for the message).
enter_three_times_changes_nothing() {
    local image_before floppy_before
    image_before=$(md5sum <"$image")
    floppy_before=$(md5sum <"$floppy")
    click_name_box
    for _ in 1 2 3; do
        xdotool key Return
        sleep 1
    done
    # The third Enter has opened the restore question again: Escape closes it.
    if xdotool search --onlyvisible --name '^Pelidor$' >/dev/null 2>&1; then
        answer_box Escape
    fi
    [ "$(md5sum <"$image")" = "$image_before" ] || fail "Enter x3 $1 changed the opened image"
    [ "$(md5sum <"$floppy")" = "$floppy_before" ] || fail "Enter x3 $1 wrote the floppy"
}

# The image the window opens first, saved by pelidor-cli from the floppy.
image=$work/disk.pld
"$cli" save A: "$image" >/dev/null || fail "pelidor-cli could not save the floppy"

step "1. drop an image on the window, edit its description, close with the close box"
start
# Let go over the main window.
start_drag "$image"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.3
xdotool mousemove $((X + WIDTH / 2 + 5)) $((Y + HEIGHT / 2 + 5))
sleep 0.3
xdotool mouseup 1
sleep 1
kill "$source_pid" 2>/dev/null || true
click_name_box
xdotool key ctrl+a ctrl+c
sleep 0.3
named=$(xclip -o -selection clipboard)
[ "$named" = "$image" ] || fail "after the drop the file-name box holds '$named'"
text="Described in the end-to-end run"
click_memo
xdotool key ctrl+a
xdotool type --delay 20 "$text"
close_box
wait_exit "the close box"
tail_bytes=$(tail -c 16 "$image")
[ "$tail_bytes" = "DesCriptIonTexT " ] || fail "no description trailer after closing: '$tail_bytes'"
stored=$(tail -c $((${#text} + 18)) "$image" | head -c "${#text}")
[ "$stored" = "$text" ] || fail "stored description '$stored', typed '$text'"
length=$(tail -c 18 "$image" | head -c 2 | od -An -tu2 | tr -d ' ')
[ "$length" = "${#text}" ] || fail "trailer length $length, text ${#text}"

step "2. started again, the memo shows the description; Enter x3 changes nothing"
start "$image"
click_memo
xdotool key ctrl+a ctrl+c
sleep 0.3
shown=$(xclip -o -selection clipboard)
[ "$shown" = "$text" ] || fail "the memo shows '$shown'"
enter_three_times_changes_nothing "after the start with the image"

step "3. save with Enter alone"
saved=$work/saved.pld
xdotool key alt+s
sleep 0.3
click_name_box
xdotool key ctrl+a
xdotool type --delay 10 "$saved"
xdotool key Return
wait_box "the save question"
question=$(box_text)
case "$question" in
    *"THIS WILL SAVE AN IMAGE OF DRIVE A: to the file"*"$saved"*) ;;
    *) fail "the save question reads '$question'" ;;
esac
answer_box Return
for _ in $(seq 100); do
    [ -f "$saved" ] && ! xdotool search --onlyvisible --name '^Saving Image' >/dev/null 2>&1 && break
    sleep 0.1
done
[ -f "$saved" ] || fail "no image saved"
cmp -s <(tail -c +23 "$saved" | head -c 1474560) "$floppy" || fail "the saved sectors differ"
[ "$(stat -c %s "$saved")" = $((22 + 1474560)) ] || fail "the new image took the old description"

step "3a. Options > Verify Disk Against Image...: the same, then a changed sector named"
# The file-name box names the image just saved from the floppy.
verify_from_menu() {
    xdotool key alt+o
    sleep 0.3
    xdotool key d
    wait_box "the end of the verify"
    box_text
}
message=$(verify_from_menu)
case "$message" in
    *"The disk in drive A: holds exactly the 2880 sectors of $saved."*) ;;
    *) fail "the verify of the same disk says '$message'" ;;
esac
answer_box Return
# One byte of the first file's sector (33: after the boot sector, two FATs of 9 and the root
# directory's 14) changed on the floppy, and put back afterwards.
original=$(od -An -tx1 -j $((33 * 512)) -N1 "$floppy" | tr -d ' ')
put_byte() { printf "\\x$1" | dd of="$floppy" bs=1 seek=$((33 * 512)) conv=notrunc status=none; }
put_byte "$(printf %02x $((0x$original ^ 0xff)))"
message=$(verify_from_menu)
case "$message" in
    *"VERIFY FAILED: 1 sector/s on the disk differ from the image file."*"sector 33: "*) ;;
    *) fail "the verify of a changed disk says '$message'" ;;
esac
answer_box Return
put_byte "$original"
cmp -s <(tail -c +23 "$saved" | head -c 1474560) "$floppy" || fail "the floppy was not put back"

step "3b. File > Open of an existing image, Save Image selected before: Enter x3 changes nothing"
xdotool key alt+s
sleep 0.3
xdotool key alt+f
sleep 0.3
xdotool key o
find_window '^Open$' >/dev/null
# The dialog takes its time to fill on a loaded machine; its file-name field has the focus.
sleep 3
xdotool type --delay 10 "$image"
xdotool key Return
sleep 1
# The name field's completion list can outlive the dialog: Escape closes it.
xdotool key Escape
sleep 0.5
click_name_box
xdotool key ctrl+a ctrl+c
sleep 0.3
[ "$(xclip -o -selection clipboard)" = "$image" ] || fail "File > Open did not take $image"
enter_three_times_changes_nothing "after File > Open"

step "4. restoring a text file shows only the not-an-image message"
notes=$work/notes.txt
printf 'This is just a text file, not an image.\n' >"$notes"
before=$(md5sum <"$floppy")
click_name_box
xdotool key ctrl+a
xdotool type --delay 10 "$notes"
xdotool key alt+o
sleep 0.3
xdotool key r
sleep 0.3
xdotool key a
wait_box "the restore of a text file"
message=$(box_text)
case "$message" in
    *"This file does not appear to be a correct image file."*) ;;
    *) fail "the restore says '$message'" ;;
esac
case "$message" in
    *"THIS WILL WRITE"*|*"Target disk"*) fail "more than the one message: '$message'" ;;
esac
answer_box Return
sleep 0.5
if xdotool search --onlyvisible --name '^Pelidor$' >/dev/null 2>&1; then
    fail "another box followed: '$(box_text)'"
fi
[ "$(md5sum <"$floppy")" = "$before" ] || fail "the floppy was written"

step "5. format A: with confirmation"
# Edit > Format A:, OK in the format dialog: the question.
open_format_question() {
    xdotool key alt+e
    sleep 0.3
    xdotool key a
    find_window '^Format A:$' >/dev/null
    sleep 0.3
    xdotool key Return
    wait_box "the format question"
}
open_format_question
question=$(box_text)
case "$question" in
    *"THIS WILL FORMAT THE DISK IN DRIVE A:"*"$floppy"*"WILL BE LOST."*) ;;
    *) fail "the format question reads '$question'" ;;
esac
# Enter is Cancel here.
answer_box Return
[ -n "$(mdir -b -i "$floppy" :: 2>/dev/null)" ] || fail "Enter on the format question formatted"
# Tab from Cancel, which has the focus, to OK.
open_format_question
answer_box "Tab space"
wait_box "the end of the format"
message=$(box_text)
case "$message" in
    *"The disk in drive A: has been formatted."*) ;;
    *) fail "after the format: '$message'" ;;
esac
answer_box Return
[ -z "$(mdir -b -i "$floppy" :: 2>/dev/null)" ] || fail "files left after the format"

step "6. drop a folder into Image Contents"
blank=$work/contents.img
export MTOOLS_SKIP_CHECK=1
"$cli" new "$blank" --media 1.44M --label GOTEK >/dev/null || fail "pelidor-cli new failed"
folder=$work/Drivers
mkdir -p "$folder/Sound"
printf 'DEVICE=MOUSE.SYS\r\n' >"$folder/CONFIG.SYS"
head -c 20000 /dev/urandom >"$folder/Sound/Sound Blaster driver.bin"
click_name_box
xdotool key ctrl+a
xdotool type --delay 10 "$blank"
xdotool key Tab
sleep 0.5
xdotool key alt+e
sleep 0.3
xdotool key c
contents=$(find_window '^Image Contents - contents.img$')
xdotool windowmove --sync "$contents" 300 200
sleep 0.5
read -r CX CY < <(xwininfo -id "$contents" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
start_drag "$folder"
# Over the tree's empty space (the root), a few steps, each given time for the window's answer.
for i in 0 1 2 3 4; do
    xdotool mousemove $((CX + 200 + i * 10)) $((CY + 150 + i * 10))
    sleep 0.5
done
xdotool mouseup 1
# The window asks the source for the dropped names after the drop: it stays a moment.
sleep 1
kill "$source_pid" 2>/dev/null || true
for _ in $(seq 100); do
    mdir -i "$blank" ::/Drivers/Sound >/dev/null 2>&1 && break
    sleep 0.1
done
fsck.fat -n "$blank" >"$work/fsck.log" 2>&1 || { cat "$work/fsck.log" >&2; fail "fsck.fat after the drop"; }
mkdir "$work/back"
mcopy -s -n -m -i "$blank" ::/Drivers "$work/back/" || fail "mcopy could not read the image"
diff -r "$folder" "$work/back/Drivers" >&2 || fail "mcopy gives back another tree"
mlabel -s -i "$blank" :: | grep -q "Volume label is GOTEK" || fail "the label was lost"

close_box
wait_exit "the last close"
step "passed"
