# Sourced by the scripts that run the window on a private X server (not run by itself).
#
#   start_xvfb SCREEN WORK
#
# starts Xvfb with one screen of SCREEN (1024x768x24), on a display it picks itself (its number
# goes to WORK/display, its log to WORK/xvfb.log), sets xvfb_pid and exports DISPLAY. Returns 1,
# with the server's log on standard error and the server stopped, when it has not started
# within ten seconds.
start_xvfb() {
    local screen=$1 work=$2
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        cat "$work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$work/display")"
}
