#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each, in parallel, for SECONDS seconds (default 60) on a
# copy of its seed corpus. Fails when any target finds a crash; the input is kept in
# build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

cmake --preset fuzz
cmake --build --preset fuzz

targets=(fuzz_read_record fuzz_archive fuzz_cli_json fuzz_settings_file)
work="$(mktemp -d /tmp/velocard-fuzz.XXXXXX)"
trap 'rm -rf "$work"' EXIT
crashes="$PWD/build/fuzz/crashes"
mkdir -p "$crashes"

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    cp -R "fuzz/corpus/$t" "$work/$t/corpus"
    dict=()
    if [ -f "fuzz/dict/$t.dict" ]; then
        dict=("-dict=fuzz/dict/$t.dict")
    fi
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build/fuzz/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$crashes/$t-" "$work/$t/corpus" >"$work/$t/log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    if wait "${pids[$i]}"; then
        runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || true)"
        cover="$(grep -o 'cov: [0-9]*' "$work/$t/log" | tail -1 || true)"
        echo "$t: clean, ${runs:-?} runs in ${seconds}s, $cover"
    else
        status=1
        echo "$t: FAILED (inputs in $crashes)"
        tail -n 60 "$work/$t/log"
    fi
done
exit $status
