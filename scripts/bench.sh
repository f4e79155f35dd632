#!/usr/bin/env bash
# Builds the benchmarks with the default preset and runs them with their targets checked; extra
# arguments go to the benchmark (e.g. --benchmark_filter=LoadViv). Needs about 1.5 GiB of free space
# under ${TMPDIR:-/tmp} for the generated archives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target velocard_bench
build/default/bench/velocard_bench --check "$@"
