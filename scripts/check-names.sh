#!/usr/bin/env bash
# The naming rule of CONTRIBUTING.md: clang-tidy's readability-identifier-naming, configured in
# .clang-tidy with the binding names allowed, over every translation unit of a configured build
# under src, tests, bench, fuzz and tools. Prints each name that breaks the rule and fails.
# Usage: scripts/check-names.sh [BUILD_DIR...]   (default: build/default; JOBS sets the parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/default
root=$(pwd)
command -v clang-tidy >/dev/null || { echo "check-names: clang-tidy is missing (bash scripts/install-deps.sh)" >&2; exit 2; }
found=$(mktemp)
trap 'rm -f "$found"' EXIT
for build in "$@"; do
    if [ ! -f "$build/compile_commands.json" ]; then
        echo "check-names: $build/compile_commands.json is missing; configure that build first" >&2
        exit 2
    fi
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
        grep -E "^$root/(src|tests|bench|fuzz|tools)/" | sort -u |
        xargs -r -P "${JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet \
            --checks='-*,readability-identifier-naming' 2>/dev/null >>"$found" || true
done
# A name is reported once, where it is declared; what Qt's generated code declares is not ours.
broken=$(grep -E ': (warning|error): ' "$found" | grep -v "^$root/build" | sort -u || true)
if [ -n "$broken" ]; then
    printf '%s\n' "$broken"
    echo "check-names: $(printf '%s\n' "$broken" | wc -l) names break the rule in CONTRIBUTING.md" >&2
    exit 1
fi
echo "check-names: every name follows the rule"
