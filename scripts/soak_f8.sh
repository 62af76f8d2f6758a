#!/usr/bin/env bash
# Switches a program between windowed and full-screen display a hundred times with F8 on a private X server
# (Xvfb with openbox) and compares its memory after the first switch with that after the hundredth.
#   scripts/soak_f8.sh <path of dither, glow or edges> [switches]
# The program runs in its own folder, where data/ lies beside it. A process's GL objects cannot be counted
# from outside, so what is measured are their traces in the process: resident memory (VmRSS), anonymous memory
# (smaps_rollup: heap, mmap'd chunks and the driver's buffers), the brk heap, open file descriptors and memory
# mappings. Exit status 1 when the resident memory after the last switch exceeds that after the first by more
# than 1 MiB, or when the program hangs, crashes or does not switch.
set -uo pipefail
source "$(dirname "$0")/x_driving.sh"

program="${1:-}"
switches="${2:-100}"
if [ ! -x "$program" ]; then
    echo "Usage: $0 <path of dither, glow or edges> [switches]" >&2
    exit 2
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
log="$(mktemp -d)"
pid=""

finish() {
    vantry_stop_program "$pid"
    vantry_stop_session
    rm -rf "$log"
}

vantry_start_session || exit 1
trap finish EXIT

sample() {  # label
    printf '%-22s VmRSS %7s KiB  anonymous %7s KiB  heap %7s KiB  fds %3s  mappings %4s\n' "$1" \
        "$(vantry_rss_kib "$pid")" "$(vantry_anonymous_kib "$pid")" "$(vantry_heap_kib "$pid")" \
        "$(vantry_open_files "$pid")" "$(vantry_mappings "$pid")"
}

cd "$(dirname "$program")"
"$program" 2>"$log/stderr" &
pid=$!
window="$(vantry_wait_for_window "$VANTRY_WINDOW_TITLE" 30)" || { echo "FAIL: no window appeared"; cat "$log/stderr"; exit 1; }
sleep 1
echo "$(basename "$program"), pid $pid, on display $DISPLAY; $switches switches with F8"
sample "at start (windowed)"

rss_first=""
rss_series=()
retries=0
mode_mismatches=0
for switch in $(seq 1 "$switches"); do
    switched=""
    for attempt in 1 2 3; do
        vantry_focus "$window"
        vantry_press_key "$window" F8
        # The old window goes and a new one comes when the reopen has finished.
        if next="$(vantry_wait_for_window "$VANTRY_WINDOW_TITLE" 20 "$window")"; then
            switched=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        retries=$((retries + 1))
    done
    if [ -z "$switched" ]; then
        if vantry_wait_exit "$pid" 1; then
            echo "FAIL: the program ended during switch $switch with status $(vantry_describe_exit "$VANTRY_EXIT")"
        else
            echo "FAIL: switch $switch did not finish (no new window within 60 s)"
        fi
        pid=""
        cat "$log/stderr"
        exit 1
    fi
    window="$next"
    # Let the new window's first frames run before the next key, so that the key arrives in the main loop.
    sleep 0.4
    expected=$([ $((switch % 2)) -eq 1 ] && echo 640x480 || echo "$VANTRY_SCREEN_SIZE")
    [ "$(vantry_screen_size)" = "$expected" ] || mode_mismatches=$((mode_mismatches + 1))
    rss_series+=("$(vantry_rss_kib "$pid")")
    case "$switch" in
        1) sample "after switch 1 (full)"; rss_first="${rss_series[0]}" ;;
        2) sample "after switch 2 (window)" ;;
        10) sample "after switch 10" ;;
        50) sample "after switch 50" ;;
    esac
done
sample "after switch $switches"
rss_last="${rss_series[-1]}"
echo "VmRSS after each switch (KiB): ${rss_series[*]}"
[ "$retries" -gt 0 ] && echo "note: $retries F8 presses were not acted on and were repeated"
[ "$mode_mismatches" -gt 0 ] && echo "FAIL: the screen mode was not the expected one after $mode_mismatches switches"

vantry_focus "$window"
vantry_press_key "$window" Escape
if vantry_wait_exit "$pid" 30; then
    echo "Esc: the program ended with status $(vantry_describe_exit "$VANTRY_EXIT")"
else
    echo "FAIL: the program did not end within 30 s of Esc"
    VANTRY_EXIT=hang
fi
status="$VANTRY_EXIT"
pid=""
echo "screen size after the end: $(vantry_screen_size) (reset to $VANTRY_SCREEN_SIZE if not)"
vantry_reset_screen_mode
[ -s "$log/stderr" ] && { echo "standard error:"; cat "$log/stderr"; }

growth=$((rss_last - rss_first))
echo "VmRSS after switch 1: $rss_first KiB, after switch $switches: $rss_last KiB, difference: $growth KiB"
# The allocator's heap settles over the first switches; a leak per switch keeps growing in the second half.
half=$((switches / 2))
if [ "$half" -ge 1 ]; then
    echo "VmRSS growth from switch $half to switch $switches: $((rss_last - rss_series[half - 1])) KiB"
fi
failed=0
if [ "$growth" -gt 1024 ]; then
    echo "FAIL: resident memory grew by more than 1 MiB over $((switches - 1)) switches"
    failed=1
fi
[ "$mode_mismatches" -gt 0 ] && failed=1
case "$status" in
    hang | 1[2-5][0-9]) failed=1 ;;
esac
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
