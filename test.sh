#!/usr/bin/env bash
# Installs what is missing, builds both platforms and the web pages, and runs every test (unit, gl, e2e on a
# private virtual X display, the Windows build under Wine: windows, and the pages in headless Chromium: web).
# Usage: ./test.sh [ctest arguments...], for example ./test.sh -L unit, or ./test.sh -L soak for the long runs
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
vantry_install_packages "${VANTRY_RUN_PACKAGES[@]}" "${VANTRY_TEST_PACKAGES[@]}" "${VANTRY_WINDOWS_PACKAGES[@]}" \
    "${VANTRY_WEB_PACKAGES[@]}"
vantry_build -DVANTRY_BUILD_TESTS=ON -DVANTRY_BUILD_BENCH=ON -DVANTRY_WINDOWS=ON -DVANTRY_WEB=ON
cd "$VANTRY_BUILD"
# The soak label (the long runs: memory over minutes of drawing and over a hundred F8 switches) is left out
# unless the arguments choose the tests themselves: ./test.sh -L soak runs them.
selection=(-LE soak)
for argument in "$@"; do
    case "$argument" in
        -L* | -R* | -E* | -I* | -U | --label-* | --tests-* | --exclude-*) selection=() ;;
    esac
done
vantry_with_virtual_display -- ctest --output-on-failure --timeout 600 "${selection[@]}" "$@"
