#!/usr/bin/env bash
# Installs what is missing, builds the editor alone (not the suites or the benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target velocard
exec build/default/src/app/velocard "$@"
