# Shared by the soak and hostile-input scripts: a private X session with a window manager, and the X tools
# that drive a program in it (finding windows by name, keys, screen mode) and read its memory. Sourced, not run.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

VANTRY_WINDOW_TITLE="Vantry Post-Processing Effects"
VANTRY_SCREEN_SIZE="1024x768"  # what scripts/virtual_display.py starts with

# vantry_on_session "$0" "$@": runs the calling script again on a private virtual display with openbox as
# its window manager (scripts/virtual_display.py, which also turns key auto-repeat off and lists the 640 x 480
# mode), unless it already runs again there. Call it before the script makes anything that must be cleaned up.
vantry_on_session() {
    [ -n "${VANTRY_ON_SESSION:-}" ] && return 0
    exec env VANTRY_ON_SESSION=1 python3 "$VANTRY_ROOT/scripts/virtual_display.py" --window-manager -- "$@"
}

# The absolute path of the program a script was given (it changes into the program's folder later); status 1,
# with nothing printed, when that is not an executable file.
vantry_absolute_program() {
    [ -f "${1:-}" ] && [ -x "$1" ] || return 1
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

# The current screen size as WIDTHxHEIGHT.
vantry_screen_size() {
    xrandr --current 2>/dev/null | sed -n 's/.*current \([0-9]*\) x \([0-9]*\).*/\1x\2/p' | head -n 1
}

# Back to the server's own size, for a program that ended (or was ended) in full screen.
vantry_reset_screen_mode() {
    [ -n "${DISPLAY:-}" ] || return 0
    [ "$(vantry_screen_size)" = "$VANTRY_SCREEN_SIZE" ] && return 0
    xrandr --output screen --mode "$VANTRY_SCREEN_SIZE" >/dev/null 2>&1 || true
}

# Every window that has a name, as "<id> <name>" lines. xwininfo lists UTF-8 names as they are; xdotool
# search --name misses them.
vantry_named_windows() {
    xwininfo -root -tree 2>/dev/null | awk '
        $1 ~ /^0x[0-9a-f]+$/ && substr($0, index($0, $1) + length($1), 2) == " \"" {
            rest = substr($0, index($0, $1) + length($1) + 2); stop = index(rest, "\": ")
            if (stop > 0) print $1, substr(rest, 1, stop - 1) }'
}

vantry_is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

# Ids of the viewable windows with exactly this name, one a line.
vantry_windows_named() {
    local id name
    while read -r id name; do
        [ "$name" = "$1" ] && vantry_is_viewable "$id" && echo "$id"
    done < <(vantry_named_windows)
}

# Waits up to <seconds> for a viewable window with this name whose id is not <other than>; prints its id.
vantry_wait_for_window() {
    local name="$1" seconds="$2" other="${3:-}" deadline id
    deadline=$(($(date +%s%N) + seconds * 1000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        for id in $(vantry_windows_named "$name"); do
            [ "$id" != "$other" ] && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# A key press as a user makes it: held long enough for the program's idle pass to see it down (a press and
# release that arrive together are drained in one go and never seen), then released on that window and once
# more without one, so that no key stays down when the window went away in between.
vantry_press_key() {
    local window="$1" key="$2"
    xdotool keydown --window "$window" "$key" 2>/dev/null
    sleep 0.2
    xdotool keyup --window "$window" "$key" 2>/dev/null
    xdotool keyup "$key" 2>/dev/null
}

vantry_focus() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
}

# Memory of a process, in KiB: resident set, anonymous memory (smaps_rollup: the malloc heap, its mmap'd
# chunks and the driver's buffers) and the brk heap alone ([heap] in smaps).
vantry_rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# The median of the numbers given as arguments (the lower one of the middle two for an even count).
vantry_median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median of ten samples over one second, taken after another second: what the process holds while it
# draws, neither a moment inside a frame (the driver copies the mesh's arrays, about 1.2 MB, on every draw)
# nor the dip right after a start-up has given its free memory back.
vantry_settled_rss_kib() {
    sleep 1
    local samples=() value
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        value="$(vantry_rss_kib "$1")"
        [ -n "$value" ] && samples+=("$value")
        sleep 0.1
    done
    [ "${#samples[@]}" -gt 0 ] || return 0
    vantry_median "${samples[@]}"
}
vantry_anonymous_kib() { awk '/^Anonymous:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null; }
vantry_heap_kib() {
    awk '/\[heap\]/ { heap = 1; next } /^[0-9a-f]+-/ { heap = 0 } heap && /^Rss:/ { sum += $2 } END { print sum + 0 }' \
        "/proc/$1/smaps" 2>/dev/null
}
vantry_open_files() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
vantry_mappings() { wc -l <"/proc/$1/maps" 2>/dev/null; }

# Waits up to <seconds> for a child process to end; sets VANTRY_EXIT to its status (128 + signal when a
# signal ended it). Status 1 from this function: still running.
vantry_wait_exit() {
    local pid="$1" seconds="$2" deadline
    deadline=$(($(date +%s%N) + seconds * 1000000000))
    while kill -0 "$pid" 2>/dev/null; do
        # A zombie has ended; wait collects it below.
        [ "$(sed -n 's/^State:\s*\(.\).*/\1/p' "/proc/$pid/status" 2>/dev/null)" = Z ] && break
        [ "$(date +%s%N)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
    VANTRY_EXIT=0
    wait "$pid" 2>/dev/null || VANTRY_EXIT=$?
    return 0
}

# Text for an exit status: "0", "1", or "SIGSEGV" for 128 + a signal number.
vantry_describe_exit() {
    local status="$1"
    if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
        echo "SIG$(kill -l $((status - 128)))"
    else
        echo "$status"
    fi
}

# Ends a program started by a script: a termination request first, then a kill if it has not ended in 10 s.
vantry_stop_program() {
    [ -n "${1:-}" ] || return 0
    kill -TERM "$1" 2>/dev/null
    vantry_wait_exit "$1" 10 || kill -KILL "$1" 2>/dev/null
}
