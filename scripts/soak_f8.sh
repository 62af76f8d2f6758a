#!/usr/bin/env bash
# Switches a program between windowed and full-screen display a hundred times with F8 on a private X server
# (Xvfb with openbox) and compares its memory after the first switch with that after the hundredth.
#   scripts/soak_f8.sh <path of dither, glow or edges> [switches]
# The program runs in its own folder, where data/ lies beside it. From outside are measured resident memory
# (VmRSS; after each switch the median of ten samples over a second), anonymous memory (smaps_rollup: heap,
# mmap'd chunks and the driver's buffers), the brk heap, open file descriptors and memory mappings. GL
# objects can only be counted inside the process: the program's harness (bench/harness_<program> in the build) then
# makes the same switches in-process and counts, after each, the windows, contexts and P-buffers and the GL
# objects of all three contexts. Exit status 1 when the resident memory after the last switch exceeds that
# after the first by more than 1 MiB, when the counts change, or when the program hangs, crashes or does not
# switch. Memory after the first and after the last switches is the median of ten switches each.
set -uo pipefail
source "$(dirname "$0")/x_driving.sh"

usage() { echo "Usage: $0 <path of dither, glow or edges> [switches: a whole number from 1, default 100]" >&2; exit 2; }
switches="${2:-100}"
case "$switches" in
    [1-9] | [1-9]*[0-9]) case "$switches" in *[!0-9]*) usage ;; esac ;;
    *) usage ;;
esac
program="$(vantry_absolute_program "${1:-}")" || usage
vantry_on_session "$0" "$@"
log="$(mktemp -d)"
pid=""

finish() {
    vantry_stop_program "$pid"
    rm -rf "$log"
}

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
    # Sampling takes two seconds, in which the new window's first frames run, so that the next key arrives in
    # the main loop.
    rss_series+=("$(vantry_settled_rss_kib "$pid")")
    expected=$([ $((switch % 2)) -eq 1 ] && echo 640x480 || echo "$VANTRY_SCREEN_SIZE")
    [ "$(vantry_screen_size)" = "$expected" ] || mode_mismatches=$((mode_mismatches + 1))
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

harness="$(vantry_harness "$(basename "$program")")"
census_failed=0
if [ -x "$harness" ]; then
    echo "GL objects: $(basename "$harness") switches $switches"
    "$harness" switches "$switches" >"$log/census" 2>&1 || census_failed=1
    grep -E '^(opened|switch +1 )' "$log/census"
    grep -E "^(switch +$switches |closed|after|median)" "$log/census"
    [ "$census_failed" -eq 1 ] && { echo "FAIL: the object counts changed or a reopening failed:"; tail -5 "$log/census"; }
else
    echo "note: no $harness, GL objects not counted"
fi

echo "VmRSS after switch 1: $rss_first KiB, after switch $switches: $rss_last KiB, difference: $((rss_last - rss_first)) KiB"
# One sample moves by up to a megabyte or so from one switch to the next, with what the driver holds at
# that moment and where the allocator put the new window's memory, so the memory after the first switches
# and after the last ones is each the median of ten switches. A leak of 10 KiB per switch shows as 1 MiB.
window_size=$((switches >= 20 ? 10 : 1))
first_median="$(vantry_median "${rss_series[@]:0:window_size}")"
last_median="$(vantry_median "${rss_series[@]: -window_size}")"
growth=$((last_median - first_median))
echo "VmRSS median of switches 1-$window_size: $first_median KiB, of switches $((switches - window_size + 1))-$switches: $last_median KiB, difference: $growth KiB"
echo "VmRSS range over all switches: $(printf '%s\n' "${rss_series[@]}" | sort -n | head -1) to $(printf '%s\n' "${rss_series[@]}" | sort -n | tail -1) KiB"
failed=0
if [ "$growth" -gt 1024 ]; then
    echo "FAIL: resident memory grew by more than 1 MiB over $((switches - 1)) switches"
    failed=1
fi
[ "$mode_mismatches" -gt 0 ] && failed=1
[ "$census_failed" -eq 1 ] && failed=1
case "$status" in
    hang | 1[2-5][0-9]) failed=1 ;;
esac
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
