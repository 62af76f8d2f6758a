#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a build directory of its own and
# runs the unit and gl tests on a private virtual X display. Any sanitizer report fails the test it occurs in.
#   scripts/sanitizer_tests.sh [ctest arguments...]
# The build directory is $VANTRY_SANITIZE_BUILD, or build-sanitize in the source tree. It is built with clang
# (the other build, test.sh's, with GCC), and a compiler warning in the product's own code fails it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_dir="${VANTRY_SANITIZE_BUILD:-$VANTRY_ROOT/build-sanitize}"
vantry_install_packages "${VANTRY_RUN_PACKAGES[@]}" "${VANTRY_TEST_PACKAGES[@]}"
CC="${CC:-clang}" CXX="${CXX:-clang++}" cmake -S "$VANTRY_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTRY_SANITIZE=ON -DVANTRY_WERROR=ON -DVANTRY_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# Leaks are reported at exit; the suppressions cover only allocations made inside system libraries.
export LSAN_OPTIONS="suppressions=$VANTRY_ROOT/tests/lsan.supp:print_suppressions=0"
# handle_segv=0: the shell tests end a process in full screen with SIGSEGV and expect it to die by that signal
# (the guardian process then gives the display mode back); the sanitizer's handler would end it with an exit
# status instead. A segmentation fault still ends the test with a crash, only without the sanitizer's report.
# intercept_tls_get_addr=0: up to LLVM 16 and GCC 13 the runtime takes a dynamically allocated TLS block that
# happens to start 16 bytes past a page boundary for an old glibc's block with a header, and its leak check at
# exit then crashes on the header's bogus range ("Tracer caught signal 11"), more often with clang's runtime.
# Mesa's driver allocates such blocks. Without the interception a pointer held only in one could be reported
# as a leak, never hidden; none is.
export ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_leaks=1:handle_segv=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Mesa's shader cache works in a thread of its own that can still be busy when a short test exits; the leak
# check at exit then stops it mid-way and crashes itself ("Tracer caught signal 11"). The cache only saves
# compile time, so it is off here.
export MESA_SHADER_CACHE_DISABLE=true

cd "$build_dir"
vantry_with_virtual_display -- ctest --output-on-failure --timeout 900 -L 'unit|gl' "$@"
