#!/usr/bin/env bash
# Builds everything with ThreadSanitizer in a build directory of its own and runs the unit and gl tests and the
# capture harness's frame loops (bench, present-ab, switches, threads; the presenting thread runs in all of
# them) on a private virtual X display. Any race report fails the test or loop it occurs in.
#   scripts/thread_sanitizer_tests.sh [ctest arguments...]
# The tests run in parallel, one per processor (here 30 s on 15 processors, 312 s one by one).
# The build directory is $VANTRY_TSAN_BUILD, or build-tsan in the source tree. It is built with clang, and a
# compiler warning in the product's own code fails it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_dir="${VANTRY_TSAN_BUILD:-$VANTRY_ROOT/build-tsan}"

# The harness loops, each for every program, run from the build's bin/ (which holds data/). Called by this
# script itself on the virtual display.
harness_loops() {
    cd "$build_dir/bin"
    local program mode start
    for program in "${VANTRY_PROGRAMS[@]}"; do
        for mode in "bench --seconds 1 --repetitions 1" "present-ab 1 0.25" "switches 3" "threads 10"; do
            start=$SECONDS
            # shellcheck disable=SC2086 # the mode is a command line of words
            if ! "$build_dir/bench/harness_$program" $mode >/dev/null 2>"$build_dir/harness.log"; then
                cat "$build_dir/harness.log" >&2
                echo "harness_$program $mode failed (status above; 66 is a race report)" >&2
                return 1
            fi
            echo "harness_$program $mode: no race ($((SECONDS - start)) s)"
        done
    done
}

# Races inside Mesa (llvmpipe, zink, lavapipe) and libxcb are theirs; the file names only those libraries.
# halt_on_error: the first report ends the process (status 66). handle_segv=0: the shell tests end a process
# in full screen with SIGSEGV and expect it to die by that signal. The shader cache's thread only saves
# compile time.
export TSAN_OPTIONS="halt_on_error=1:report_signal_unsafe=0:handle_segv=0:suppressions=$VANTRY_ROOT/tests/tsan.supp"
export MESA_SHADER_CACHE_DISABLE=true

if [ "${1:-}" = "--harness-loops" ]; then
    VANTRY_BUILD="$build_dir"
    harness_loops
    exit
fi

vantry_install_packages "${VANTRY_RUN_PACKAGES[@]}" "${VANTRY_TEST_PACKAGES[@]}"
CC="${CC:-clang}" CXX="${CXX:-clang++}" cmake -S "$VANTRY_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTRY_SANITIZE_THREAD=ON -DVANTRY_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# The benchmark's frame checks (label bench) count frames through a library preloaded ahead of everything,
# ThreadSanitizer's runtime included, which that runtime does not survive (SIGSEGV at start); the harness loops
# below run the harness itself under ThreadSanitizer.
(cd "$build_dir" && vantry_with_virtual_display -- ctest --output-on-failure --timeout 900 -j "$(nproc)" -L 'unit|gl' \
    -LE bench "$@")
vantry_with_virtual_display --window-manager -- "$0" --harness-loops
