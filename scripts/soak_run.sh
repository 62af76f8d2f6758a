#!/usr/bin/env bash
# Runs a program for a number of minutes on a private X server (Xvfb with openbox) and samples its resident
# memory (VmRSS, the median of ten samples over a second) every 10 seconds. Beside it, the program's harness
# (bench/harness_<program> in the build, when it is built) draws the same frames for as long and reports from
# inside the process the allocator's bytes in use and the GL objects every 10 seconds.
#   scripts/soak_run.sh <path of dither, glow or edges> <minutes>
# Prints the series and the drift from the sample at one minute to the last one. Exit status 1 when the
# memory grows by more than 1 MiB after the first minute, when the harness's object counts change, or when
# the program ends, crashes or hangs.
set -uo pipefail
source "$(dirname "$0")/x_driving.sh"

minutes="${2:-}"
case "$minutes" in '' | *[!0-9]*) minutes="" ;; esac
if ! program="$(vantry_absolute_program "${1:-}")" || [ -z "$minutes" ] || [ "$minutes" -lt 2 ]; then
    echo "Usage: $0 <path of dither, glow or edges> <minutes, at least 2>" >&2
    exit 2
fi
name="$(basename "$program")"
vantry_on_session "$0" "$@"
errors="$(mktemp)"
census="$(mktemp)"
pid=""
harness_pid=""

finish() {
    vantry_stop_program "$pid"
    vantry_stop_program "$harness_pid"
    rm -f "$errors" "$census"
}

trap finish EXIT

cd "$(dirname "$program")"
"$program" 2>"$errors" &
pid=$!
window="$(vantry_wait_for_window "$VANTRY_WINDOW_TITLE" 30)" || { echo "FAIL: $name: no window"; exit 1; }
echo "$name, pid $pid, on display $DISPLAY, for $minutes minutes; VmRSS in KiB every 10 s"
harness="$(vantry_harness "$name")"
if [ -x "$harness" ]; then
    "$harness" run $((minutes * 60)) >"$census" 2>&1 &
    harness_pid=$!
fi

samples=()
start=$(date +%s)
failed=0
for tick in $(seq 0 $((minutes * 6))); do
    # Sample on the 10-second grid from the start, whatever the sampling itself costs.
    while [ $(($(date +%s) - start)) -lt $((tick * 10)) ]; do sleep 0.5; done
    if vantry_wait_exit "$pid" 0; then
        echo "FAIL: $name ended after $((tick * 10)) s with status $(vantry_describe_exit "${VANTRY_EXIT:-?}")"
        pid=""
        failed=1
        break
    fi
    samples+=("$(vantry_settled_rss_kib "$pid")")
    printf '%5d s  %s\n' $((tick * 10)) "${samples[-1]}"
done

echo "$name series: ${samples[*]}"
if [ "$failed" -eq 0 ]; then
    after_minute="${samples[6]}"
    last="${samples[-1]}"
    drift=$((last - after_minute))
    echo "$name: VmRSS at 1 min $after_minute KiB, at $minutes min $last KiB, drift $drift KiB"
    # Still answering: the window is there, and Esc ends it.
    vantry_focus "$window"
    vantry_press_key "$window" Escape
    if vantry_wait_exit "$pid" 30; then
        echo "$name: ended on Esc with status $(vantry_describe_exit "$VANTRY_EXIT")"
        [ "$VANTRY_EXIT" -gt 128 ] && failed=1
    else
        echo "FAIL: $name did not end within 30 s of Esc"
        failed=1
    fi
    pid=""
    if [ "$drift" -gt 1024 ]; then
        echo "FAIL: $name's resident memory grew by more than 1 MiB after the first minute"
        failed=1
    fi
fi
if [ -n "$harness_pid" ]; then
    if vantry_wait_exit "$harness_pid" 120; then
        echo "$(basename "$harness") run, inside the process, at every minute:"
        grep -E '^ *[0-9]*0 s' "$census" | awk 'NR % 6 == 1'
        tail -n 1 "$census"
        [ "$VANTRY_EXIT" -ne 0 ] && { echo "FAIL: the harness's object counts changed or it failed"; failed=1; }
    else
        echo "FAIL: the harness did not end"
        failed=1
    fi
    harness_pid=""
fi
[ -s "$errors" ] && { echo "$name standard error:"; cat "$errors"; }
[ "$failed" -eq 0 ] && echo "PASS: $name"
exit "$failed"
