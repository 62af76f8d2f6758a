#!/usr/bin/env bash
# Installs what is missing, builds, and runs one program: ./run.sh <program>, one of programs/programs.txt.
# The build says one line and keeps its output in build/build.log (scripts/common.sh).
# With a display the program runs in a window until you press Esc or close it. Without one it runs on a
# virtual X server for a few seconds, and a screenshot of it is written and its path printed.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
program="${1:-}"
vantry_is_program "$program" || { echo "Usage: $0 $(IFS='|'; echo "${VANTRY_PROGRAMS[*]}")" >&2; exit 2; }
if [ -z "${VANTRY_RUN_ON_VIRTUAL_DISPLAY:-}" ]; then
    vantry_install_packages "${VANTRY_RUN_PACKAGES[@]}"
    vantry_build_programs
    if [ -n "${DISPLAY:-}" ]; then
        cd "$VANTRY_BUILD/bin"
        exec "./$program"
    fi
    # Without a display: this script again, on a virtual one.
    exec env VANTRY_RUN_ON_VIRTUAL_DISPLAY=1 python3 "$VANTRY_ROOT/scripts/virtual_display.py" -- \
        "$VANTRY_ROOT/run.sh" "$program"
fi
cd "$VANTRY_BUILD/bin"
"./$program" &
pid=$!
screenshot="$VANTRY_BUILD/$program-screenshot.png"
# The program draws for a few seconds from its first frame, which on a loaded machine can come well after
# its start and after its window is shown (a window not drawn into yet is of one colour): the window's picture
# is looked at every second, for up to a minute while the program runs.
for _ in $(seq 60); do
    "$VANTRY_SCREENSHOT_TOOL" --drawn "$screenshot.probe" "$VANTRY_WINDOW_TITLE" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
done
rm -f "$screenshot.probe"
sleep "${VANTRY_RUN_SECONDS:-5}"
"$VANTRY_SCREENSHOT_TOOL" "$screenshot" "$VANTRY_WINDOW_TITLE" || true
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
if [ -f "$screenshot" ]; then echo "Screenshot: $screenshot"; fi
exit "$status"
