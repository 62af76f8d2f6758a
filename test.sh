#!/usr/bin/env bash
# Installs what is missing, builds both platforms and the web pages, and runs every test (unit, gl, e2e on a
# private virtual X display, the Windows build under Wine: windows, and the pages in headless Chromium: web).
# The build says one line and keeps its output in build/build.log (scripts/common.sh, vantry_build); ctest's
# output is shown as it comes.
# Usage: ./test.sh [ctest arguments...], for example ./test.sh -L unit, or ./test.sh -L soak for the long runs
# A label choice installs and builds what its tests need: ./test.sh -L unit neither the Windows build nor the
# web pages (scripts/common.sh, vantry_test_needs).
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
packages=("${VANTRY_RUN_PACKAGES[@]}" "${VANTRY_TEST_PACKAGES[@]}")
bench=OFF windows=OFF web=OFF
while read -r part; do
    case "$part" in
        bench) bench=ON ;;
        windows) windows=ON packages+=("${VANTRY_WINDOWS_PACKAGES[@]}") ;;
        web) web=ON packages+=("${VANTRY_WEB_PACKAGES[@]}") ;;
    esac
done < <(vantry_test_needs "$@")
vantry_install_packages "${packages[@]}"
vantry_build --what "the programs and the tests (the benchmark: $bench, the Windows build: $windows, the web pages: $web)" \
    -DVANTRY_BUILD_TESTS=ON -DVANTRY_BUILD_BENCH=$bench -DVANTRY_WINDOWS=$windows -DVANTRY_WEB=$web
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
