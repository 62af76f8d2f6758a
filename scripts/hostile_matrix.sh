#!/usr/bin/env bash
# Starts every program with each of its four data files missing, empty, cut to half its size, replaced by a
# hostile file (fuzz/make_corpus.py --hostile), by counts of zero or by two gibibytes of zeros (a sparse file),
# in a working directory of its own on a private X server (Xvfb with openbox), and prints what happened as a
# table: exit status, crash (signal), hang, the message boxes by caption and whether the program drew. SDL
# draws a box's text instead of storing it where X tools can read it, so every case runs a second time without
# a display, where a box's caption and text go to standard error.
# A last case per program makes extension.txt a directory, so that it cannot be written even by root.
#   scripts/hostile_matrix.sh [folder of the programs and data/, default <build>/bin]
# Exit status 1 when a case crashes, hangs, takes more than 10 s to show a picture, or changes a file without
# telling the user.
set -uo pipefail
source "$(dirname "$0")/x_driving.sh"

bin_dir="${1:-$VANTRY_BUILD/bin}"
bin_dir="$(cd "$bin_dir" 2>/dev/null && pwd)" || { echo "Usage: $0 [folder of the programs]" >&2; exit 2; }
for needed in "${VANTRY_PROGRAMS[@]}" data/keys.bmp data/floor2.bmp data/bunny.cnd data/bunny.strip; do
    [ -e "$bin_dir/$needed" ] || { echo "$bin_dir/$needed is missing; build first." >&2; exit 2; }
done
[ -x "$VANTRY_SCREENSHOT_TOOL" ] || { echo "$VANTRY_SCREENSHOT_TOOL is missing; build first." >&2; exit 2; }
VANTRY_PYTHON="$(vantry_python)" || exit 2

vantry_on_session "$0" "$@"
work="$(mktemp -d)"
pid=""
finish() {
    [ -n "$pid" ] && kill -KILL -- "-$pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
python3 "$VANTRY_ROOT/fuzz/make_corpus.py" --hostile "$work/hostile" >/dev/null || exit 2

# The variants of each file. "hostile:<name>" copies that file from the generator's set.
variants_for() {
    case "$1" in
        *.bmp) echo missing empty half hostile:huge_dimensions.bmp hostile:palette_past_table.bmp \
                    hostile:rle_huge_tiny_file.bmp huge_zeros ;;
        *.cnd) echo missing empty half hostile:absurd_counts.cnd hostile:index_past_vertices.cnd \
                    hostile:nan_coordinates.cnd zero_counts ;;
        *.strip) echo missing empty half hostile:absurd_count.strip hostile:index_past_vertices.strip zero_counts \
                      huge_zeros ;;
    esac
}

# Cases where a program rightly says nothing: without a strip file, or with one that holds no index (its
# count 0, even in two gibibytes of zeros), the mesh is drawn from its triangles; extension.txt is written
# silently or not at all. These must draw.
quiet_is_right() {
    case "$1:$2" in
        bunny.strip:missing | bunny.strip:zero_counts | bunny.strip:huge_zeros | extension.txt:*) return 0 ;;
    esac
    return 1
}

make_case() {  # directory file variant
    local directory="$1" file="$2" variant="$3"
    mkdir -p "$directory"
    cp -r "$bin_dir/data" "$directory/data"
    case "$variant" in
        missing) rm -f "$directory/data/$file" ;;
        empty) : >"$directory/data/$file" ;;
        half) truncate -s $(($(stat -c %s "$directory/data/$file") / 2)) "$directory/data/$file" ;;
        hostile:*) cp "$work/hostile/${variant#hostile:}" "$directory/data/$file" ;;
        zero_counts) head -c "$([ "$file" = bunny.cnd ] && echo 8 || echo 4)" /dev/zero >"$directory/data/$file" ;;
        huge_zeros) : >"$directory/data/$file" && truncate -s 2G "$directory/data/$file" ;;  # sparse
        directory) mkdir "$directory/$file" ;;
    esac
}

# Distinct colours in a screenshot, read as the end-to-end tests read it.
colours_in() {
    PYTHONPATH="$VANTRY_ROOT/scripts" "$VANTRY_PYTHON" -c '
import sys
import numpy
from testkit.images import read_image
image, reason = read_image(sys.argv[1])
print(len(numpy.unique(image.reshape(-1, 3), axis=0)) if image is not None else 0)' "$1"
}

# Runs one case on the display. Sets: run_exit (status or "hang"), run_boxes (captions in order), run_drew
# (how long after the start the window first showed a picture).
run_on_display() {  # program directory
    local program="$1" directory="$2" deadline window="" window_since=0 quiet_since now id name seen=" "
    local -A answered=()
    run_exit="" run_boxes="" run_drew="-"
    (cd "$directory" && exec setsid "$bin_dir/$program" >"$directory/stdout" 2>"$directory/stderr") &
    pid=$!
    now=$(date +%s%N)
    local started=$now
    deadline=$((now + 40 * 1000000000))
    quiet_since=$now
    while :; do
        now=$(date +%s%N)
        if vantry_wait_exit "$pid" 0; then
            run_exit="$VANTRY_EXIT"
            break
        fi
        if [ "$now" -ge "$deadline" ]; then
            run_exit="hang"
            break
        fi
        # Message boxes: every named window but the program's and the window manager's. Each is answered
        # with Return once; one that stays is answered again a few seconds later.
        while read -r id name; do
            case "$name" in "$VANTRY_WINDOW_TITLE" | Openbox | OPENBOX*) continue ;; esac
            vantry_is_viewable "$id" || continue
            quiet_since=$now
            case "$seen" in
                *" $id "*) [ $((now - ${answered[$id]:-0})) -lt 3000000000 ] && continue ;;
                *) seen="$seen$id "; run_boxes="${run_boxes:+$run_boxes, }\"$name\"" ;;
            esac
            answered[$id]=$now
            xdotool key --window "$id" Return 2>/dev/null
        done < <(vantry_named_windows)
        if [ -z "$window" ]; then
            window="$(vantry_windows_named "$VANTRY_WINDOW_TITLE" | head -n 1)"
            [ -n "$window" ] && window_since=$now
        fi
        # Running with its window and no box for 2 s: look at it until it shows a picture (a start-up that is
        # still busy shows a black window), then end it with Esc, which only a running main loop sees.
        if [ -n "$window" ] && [ "$run_drew" = "-" ] && [ $((now - window_since)) -ge 2000000000 ] &&
            [ $((now - quiet_since)) -ge 2000000000 ] &&
            "$VANTRY_SCREENSHOT_TOOL" "$directory/window.png" "$VANTRY_WINDOW_TITLE" >/dev/null 2>&1; then
            local colours
            colours="$(colours_in "$directory/window.png")"
            if [ "$colours" -ge 16 ]; then
                run_drew="$(awk -v ms=$(((now - started) / 1000000)) 'BEGIN { printf "yes, %.1f s", ms / 1000 }')"
                vantry_focus "$window"
                vantry_press_key "$window" Escape
                deadline=$((now + 20 * 1000000000))
            fi
        fi
        sleep 0.2
    done
    [ "$run_exit" = hang ] && [ "$run_drew" = "-" ] && [ -n "$window" ] && run_drew="no (black for 40 s)"
    if [ "$run_exit" = hang ]; then
        kill -KILL -- "-$pid" 2>/dev/null
        vantry_wait_exit "$pid" 5
    fi
    pid=""
    vantry_reset_screen_mode
}

# The same case without a display: boxes print "caption: text" to standard error and answer themselves.
# A program that keeps running is ended with SIGTERM after a few seconds.
run_headless() {  # program directory
    local program="$1" directory="$2"
    (cd "$directory" && env -u DISPLAY timeout -k 5 6 "$bin_dir/$program" >/dev/null 2>"$directory/headless")
    headless_exit=$?
    # Mesa's complaint about the missing XDG_RUNTIME_DIR of a display-less session is left out.
    headless_text="$(grep -v 'XDG_RUNTIME_DIR' "$directory/headless" | tr '\n' ' ' | sed 's/  */ /g; s/ $//')"
}

failures=0
rows=()
printf -v header '%-6s %-13s %-33s %-6s %-16s %-12s %s' program file variant exit "boxes (caption)" drew \
    "without display: stderr"
for program in "${VANTRY_PROGRAMS[@]}"; do
    cases=()
    for file in keys.bmp floor2.bmp bunny.cnd bunny.strip; do
        for variant in $(variants_for "$file"); do cases+=("$file $variant"); done
    done
    cases+=("extension.txt directory")
    for entry in "${cases[@]}"; do
        read -r file variant <<<"$entry"
        directory="$work/$program-$file-${variant//[:\/]/_}"
        make_case "$directory" "$file" "$variant"
        run_on_display "$program" "$directory"
        rm -rf "$directory/data"
        make_case "$directory.headless" "$file" "$variant"
        run_headless "$program" "$directory.headless"

        verdict=""
        case "$run_exit" in
            hang) verdict="HANG" ;;
            1[2-5][0-9]) verdict="CRASH" ;;
        esac
        # 124: ended by SIGTERM after the grace time; 137: SIGTERM did not end it and SIGKILL had to.
        if [ "$headless_exit" -eq 137 ]; then
            verdict="${verdict:+$verdict, }HANG without display"
        elif [ "$headless_exit" -gt 128 ]; then
            verdict="${verdict:+$verdict, }CRASH without display"
        fi
        if [ -z "$run_boxes" ] && ! quiet_is_right "$file" "$variant"; then verdict="${verdict:+$verdict, }SILENT"; fi
        if quiet_is_right "$file" "$variant"; then
            [ "$file" = extension.txt ] && [ ! -d "$directory/extension.txt" ] &&
                verdict="${verdict:+$verdict, }extension.txt replaced"
            [ -n "$run_boxes" ] && verdict="${verdict:+$verdict, }unexpected box"
            case "$run_drew" in yes*) ;; *) verdict="${verdict:+$verdict, }did not draw" ;; esac
        fi
        seconds="${run_drew#yes, }"
        case "$run_drew" in
            "yes, "*) [ "${seconds%%.*}" -ge 10 ] && verdict="${verdict:+$verdict, }SLOW START" ;;
        esac
        [ -n "$verdict" ] && failures=$((failures + 1))
        row="$(printf '%-6s %-13s %-33s %-6s %-16s %-12s %s' "$program" "$file" "$variant" \
            "$(vantry_describe_exit "$run_exit" 2>/dev/null || echo "$run_exit")" "${run_boxes:-none}" "$run_drew" \
            "${headless_text:-(nothing)} [status $headless_exit]")"
        [ -n "$verdict" ] && row="$row  <== $verdict"
        rows+=("$row")
        echo "$row" >&2
        rm -rf "$directory" "$directory.headless"
    done
done

echo
echo "$header"
printf '%s\n' "${rows[@]}"
echo
echo "exit: the program's status (0 after Esc or a close); a signal name"
echo "means it crashed. drew: seconds from the start until a screenshot showed a picture (taken once no box"
echo "has been open for 2 s); more than 10 s counts as a failure. Status 124 without a display: still running"
echo "after 6 s and ended with SIGTERM (that is where it would have drawn)."
if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures cases crashed, hung, started slowly or took a changed file silently (marked <==)."
    exit 1
fi
echo "PASS: no crash, no hang, every broken file reported."
