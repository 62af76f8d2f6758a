#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes their seed corpora and runs every target for the given number of
# seconds (all at once, one process each), then prints executions and findings per target.
#   fuzz/run_fuzzers.sh <seconds per target>
# The build directory is $VANTRY_FUZZ_BUILD, or ./build-fuzz under the current directory; keep it outside the
# source tree. Each target's corpus grows in <build>/corpus/<target> from run to run; inputs that crash, leak,
# hang or run out of memory are saved in <build>/findings/<target>/. Exit status 1 when any target has a finding.
set -uo pipefail

seconds="${1:-}"
case "$seconds" in
    '' | *[!0-9]*) echo "Usage: $0 <seconds per target>" >&2; exit 2 ;;
esac

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${VANTRY_FUZZ_BUILD:-$PWD/build-fuzz}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
targets=(bmp_decoder_fuzzer geometry_fuzzer strip_fuzzer mesh_preparation_fuzzer mesh_files_fuzzer)

for tool in clang clang++ cmake python3; do
    command -v "$tool" >/dev/null ||
        { echo "$tool is missing: apt-get install clang libclang-rt-dev cmake python3" >&2; exit 2; }
done
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" >"$build_dir/configure.log" 2>&1 ||
    { cat "$build_dir/configure.log" >&2; exit 2; }
cmake --build "$build_dir" -j "$(nproc)" >"$build_dir/build.log" 2>&1 || { cat "$build_dir/build.log" >&2; exit 2; }

rm -rf "$build_dir/seeds"
python3 "$source_dir/make_corpus.py" "$build_dir/seeds" >/dev/null || exit 2

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# The mesh files target writes its two files here; a RAM disk where there is one.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build_dir/corpus/$target" "$build_dir/findings/$target"
    before="$build_dir/findings/$target/.before"
    ls "$build_dir/findings/$target" >"$before"
    "$build_dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build_dir/findings/$target/" \
        "$build_dir/corpus/$target" "$build_dir/seeds/$target" >"$build_dir/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
printf '%-26s %14s %8s %8s  %s\n' target executions exec/s corpus findings
for index in "${!targets[@]}"; do
    target="${targets[$index]}"
    status=0
    wait "${pids[$index]}" || status=$?
    log="$build_dir/$target.log"
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    corpus="$(find "$build_dir/corpus/$target" -type f | wc -l)"
    new_findings="$(ls "$build_dir/findings/$target" | grep -vxF -f "$build_dir/findings/$target/.before" |
                    grep -E '^(crash|leak|timeout|oom)-' || true)"
    count="$(printf '%s' "$new_findings" | grep -c . || true)"
    summary="none"
    if [ "$count" -gt 0 ] || [ "$status" -ne 0 ]; then
        failed=1
        cause="$(grep -m1 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|.*broken promise)' "$log")"
        summary="$count (exit status $status): $cause"
    fi
    printf '%-26s %14s %8s %8s  %s\n' "$target" "${executions:-?}" "${rate:-?}" "$corpus" "$summary"
    for finding in $new_findings; do echo "    $build_dir/findings/$target/$finding"; done
done
[ "$failed" -eq 0 ] || echo "Findings: see the logs $build_dir/<target>.log and the saved inputs above." >&2
exit "$failed"
