#!/usr/bin/env bash
# Installs what is missing, builds both platforms, and runs every test (unit, gl, e2e on a private virtual X
# display, and the Windows build under Wine: windows).
# Usage: ./test.sh [ctest arguments...], for example ./test.sh -L unit
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
vantry_install_packages "${VANTRY_RUN_PACKAGES[@]}" "${VANTRY_TEST_PACKAGES[@]}" "${VANTRY_WINDOWS_PACKAGES[@]}"
vantry_build -DVANTRY_BUILD_TESTS=ON -DVANTRY_BUILD_BENCH=ON -DVANTRY_WINDOWS=ON
cd "$VANTRY_BUILD"
vantry_with_virtual_display -- ctest --output-on-failure --timeout 600 "$@"
