#!/usr/bin/env bash
# Builds the benchmarks with the default preset and runs them with their targets checked: the core
# benchmark, then the editor's start-up against a bare Qt program, then storing the register for a
# short and a long list, then the folder commands and the positional reader against plain POSIX
# reads (10,000 sparse archives). Extra arguments go to the core benchmark (e.g.
# --benchmark_filter=LoadViv). Needs about 1.5 GiB of free space under ${TMPDIR:-/tmp} for the
# generated archives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target velocard_bench velocard_startup_bench velocard_register_store_bench \
    velocard_folder_bench
build/default/bench/velocard_bench --check "$@"
build/default/bench/velocard_startup_bench --check
build/default/bench/velocard_register_store_bench --check
build/default/bench/velocard_folder_bench --check
