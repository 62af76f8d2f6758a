#!/usr/bin/env bash
# CI's steps inside a fresh Debian root that .ci/run makes: clone the checkout it is given, then run the
# README's two commands exactly as a new user would and judge run.sh's screenshot as the effect; with
# VANTRY_CI_SANITIZERS=yes also the sanitizer suites (AddressSanitizer with UndefinedBehaviorSanitizer;
# ThreadSanitizer) and the fuzz smoke. Every step prints how long it took.
#   [VANTRY_CI_SANITIZERS=yes] .ci/in_clean_root.sh <checkout to clone>
set -euo pipefail
checkout="$1"
clone=/root/vantry

timed() {
    local start=$SECONDS
    "$@"
    echo "CI step took $((SECONDS - start)) s: $*"
}

git config --global --add safe.directory "$checkout"
git clone --quiet --no-hardlinks "$checkout" "$clone"
cd "$clone"

# The first command: installs what a program needs, builds it, and without a display writes a screenshot.
run_log="$(mktemp)"
timed ./run.sh dither 2>&1 | tee "$run_log"
screenshot="$(sed -n 's/^Screenshot: //p' "$run_log" | tail -n 1)"
if [ -z "$screenshot" ] || [ ! -f "$screenshot" ]; then
    echo "./run.sh dither wrote no screenshot" >&2
    exit 1
fi
# Kept apart: the test command's own build may write the build tree's screenshots again.
cp "$screenshot" /root/run-dither.png

# The second command; its GCC build must leave the product's own code without a warning.
test_log="$(mktemp)"
timed ./test.sh 2>&1 | tee "$test_log"
if grep -E "/(platform|postfx|programs|tools|bench)/[^:]+:[0-9]+:([0-9]+:)? warning:" "$test_log"; then
    echo "The GCC build warned about the code above." >&2
    exit 1
fi

# The screenshot, judged once test.sh has installed the picture checks' Python libraries.
python="$(source scripts/common.sh && vantry_python)"
timed env PYTHONPATH="$clone/scripts" "$python" .ci/check_screenshot.py dither /root/run-dither.png \
    build/bin/data/keys.bmp

[ "${VANTRY_CI_SANITIZERS:-no}" = yes ] || exit 0
timed scripts/sanitizer_tests.sh
timed scripts/thread_sanitizer_tests.sh
VANTRY_FUZZ_BUILD="$clone/build-fuzz" timed fuzz/run_fuzzers.sh 20
