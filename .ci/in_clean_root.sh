#!/usr/bin/env bash
# CI's steps inside a fresh Debian root that .ci/run makes: clone the checkout it is given, then run the
# README's two commands exactly as a new user would and judge run.sh's screenshot as the effect; with
# VANTRY_CI_SANITIZERS=yes also the sanitizer suites (AddressSanitizer with UndefinedBehaviorSanitizer;
# ThreadSanitizer) and the fuzz smoke. Every step prints how long it took and whether it failed; a failed step
# does not stop the ones after it, and the status is 1 when any failed.
#   [VANTRY_CI_SANITIZERS=yes] .ci/in_clean_root.sh <checkout to clone>
set -uo pipefail
checkout="$1"
clone=/root/vantry
failed=()

# step command...: runs one step, says how long it took, and notes it when it fails.
step() {
    local start=$SECONDS status=0
    "$@" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "CI step took $((SECONDS - start)) s: $*"
    else
        echo "CI step took $((SECONDS - start)) s: $* FAILED (status $status)"
        failed+=("$*")
    fi
}

git config --global --add safe.directory "$checkout"
git clone --quiet --no-hardlinks "$checkout" "$clone" || exit 1
cd "$clone" || exit 1

# The first command: installs what a program needs, builds it, and without a display writes a screenshot,
# kept apart since the test command's own build may write the build tree's screenshots again.
run_program() {
    local log screenshot
    log="$(mktemp)"
    ./run.sh dither 2>&1 | tee "$log" || return 1
    screenshot="$(sed -n 's/^Screenshot: //p' "$log" | tail -n 1)"
    if [ -z "$screenshot" ] || [ ! -f "$screenshot" ]; then
        echo "./run.sh dither wrote no screenshot" >&2
        return 1
    fi
    cp "$screenshot" /root/run-dither.png
}

# The second command; its GCC build must leave the product's own code without a warning (test.sh shows the
# build's warnings one line each; its whole output is in build/build.log).
run_tests() {
    local log status=0
    log="$(mktemp)"
    ./test.sh 2>&1 | tee "$log" || status=1
    if grep -E "/(platform|postfx|programs|tools|bench)/[^:]+:[0-9]+:([0-9]+:)? warning:" "$log"; then
        echo "The GCC build warned about the code above." >&2
        status=1
    fi
    return "$status"
}

# The screenshot, judged once test.sh has installed the picture checks' Python libraries.
judge_screenshot() {
    local python
    [ -f /root/run-dither.png ] || { echo "No screenshot of ./run.sh dither to judge" >&2; return 1; }
    python="$(source scripts/common.sh && vantry_python)" || return 1
    PYTHONPATH="$clone/scripts" "$python" .ci/check_screenshot.py dither /root/run-dither.png build/bin/data/keys.bmp
}

step run_program
step run_tests
# What this release brought of the parts the tests meet (docs/testing.md lists them per release).
echo "Versions in this root ($(. /etc/os-release && echo "$PRETTY_NAME")):"
dpkg-query -W -f='  ${Package} ${Version}\n' gcc clang libgl1-mesa-dri libsdl2-2.0-0 emscripten chromium firefox-esr \
    wine64 tigervnc-standalone-server weston mutter xwayland
step judge_screenshot
if [ "${VANTRY_CI_SANITIZERS:-no}" = yes ]; then
    step scripts/sanitizer_tests.sh
    step scripts/thread_sanitizer_tests.sh
    step env VANTRY_FUZZ_BUILD="$clone/build-fuzz" fuzz/run_fuzzers.sh 20
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "CI steps that failed here: $(printf '%s; ' "${failed[@]}")"
    exit 1
fi
echo "CI steps here all passed"
