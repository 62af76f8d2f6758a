#!/usr/bin/env bash
# A program in full screen that receives SIGTERM must end as on a window close: exit status 0 and the display
# mode restored. Runs on a private X server (Xvfb with openbox).
#   scripts/sigterm_fullscreen.sh <path of dither, glow or edges>
# Exit status 1 when the program does not switch to full screen, does not end within 15 s, ends with another
# status, or leaves the screen in the full-screen mode.
set -uo pipefail
source "$(dirname "$0")/x_driving.sh"

program="$(vantry_absolute_program "${1:-}")" || { echo "Usage: $0 <path of dither, glow or edges>" >&2; exit 2; }
name="$(basename "$program")"
vantry_on_session "$0" "$@"
errors="$(mktemp)"
pid=""
finish() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -f "$errors"
}
trap finish EXIT

cd "$(dirname "$program")"
"$program" 2>"$errors" &
pid=$!
window="$(vantry_wait_for_window "$VANTRY_WINDOW_TITLE" 30)" || { echo "FAIL: $name: no window"; exit 1; }
sleep 1
before="$(vantry_screen_size)"
vantry_focus "$window"
vantry_press_key "$window" F8
full="$(vantry_wait_for_window "$VANTRY_WINDOW_TITLE" 30 "$window")" || { echo "FAIL: $name: F8 gave no new window"; exit 1; }
sleep 1
during="$(vantry_screen_size)"
echo "$name: screen $before before F8, $during in full screen (window $full)"
failed=0
[ "$during" = 640x480 ] || { echo "FAIL: the screen did not change to 640x480"; failed=1; }

kill -TERM "$pid"
if vantry_wait_exit "$pid" 15; then
    status="$(vantry_describe_exit "$VANTRY_EXIT")"
    echo "$name: SIGTERM in full screen: exit status $status"
    [ "$VANTRY_EXIT" -eq 0 ] || { echo "FAIL: the exit status is not 0 (as after a window close)"; failed=1; }
else
    echo "FAIL: $name did not end within 15 s of SIGTERM"
    failed=1
fi
pid=""
after="$(vantry_screen_size)"
echo "$name: screen after the end: $after (xrandr --current)"
[ "$after" = "$before" ] || { echo "FAIL: the display mode was not restored"; failed=1; }
vantry_reset_screen_mode
[ -s "$errors" ] && { echo "$name standard error:"; cat "$errors"; }
[ "$failed" -eq 0 ] && echo "PASS: $name"
exit "$failed"
