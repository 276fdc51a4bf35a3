#!/usr/bin/env bash
# Runs every fuzz target (or the named ones) for N seconds each, one after
# another, niced, on its seed corpus in fuzz/corpus/<name>. New inputs that
# widen coverage collect in <build>/fuzz/work/<name>; an input that breaks a
# reader is written to <build>/fuzz/artifacts/<name>/ and the run fails.
# Keep such an input as fuzz/corpus/<name>/regress_<what> once it is fixed.
#   tools/fuzz.sh [seconds] [build folder] [target...]     (defaults: 30, build-sanitize)
# The build folder is made by `bash tools/bootstrap.sh sanitize` (Clang with
# -DQUILLARY_SANITIZE=ON -DQUILLARY_FUZZ=ON).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=$(cd "${2:-$root/build-sanitize}" && pwd)
shift 2 || shift $#
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(summary_parser summary_header settings_loader drag_payload image_decoder board_file)
fi

# Leaks of the Qt libraries themselves are not ours to fix.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/sanitizer/lsan.supp:print_suppressions=0:use_tls=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

failed=()
for name in "${targets[@]}"; do
    fuzzer="$build/fuzz/fuzz_$name"
    if [ ! -x "$fuzzer" ]; then
        echo "no fuzz target $fuzzer: build it first" >&2
        exit 2
    fi
    work="$build/fuzz/work/$name"
    artifacts="$build/fuzz/artifacts/$name"
    mkdir -p "$work" "$artifacts"
    echo "== fuzz_$name for ${seconds} s"
    # -close_fd_mask=1: the settings loader reports each broken file on
    # standard output, which would drown the fuzzer's own report.
    if ! nice -n 19 "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
            -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "$work" "$root/fuzz/corpus/$name" 2>"$build/fuzz/$name.log"; then
        tail -n 40 "$build/fuzz/$name.log" >&2
        failed+=("$name")
        continue
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz/$name.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that found a failure: ${failed[*]} (inputs in $build/fuzz/artifacts/)" >&2
    exit 1
fi
echo "all fuzz targets ran ${seconds} s without a failure"
