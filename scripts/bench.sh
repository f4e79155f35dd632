#!/usr/bin/env bash
# Builds the benchmarks with the default preset and runs them with their targets checked: the core
# benchmark, the save of a record against a plain atomic rewrite and an in-place write (under
# ${TMPDIR:-/tmp}, then on an XFS image on a loop device where one can be mounted, to measure a file
# system that clones), then the editor's start-up against a bare Qt program, then storing the
# register for a short and a long list, then the folder commands and the positional reader against
# plain POSIX reads (10,000 sparse archives), then velocard-cli renumber against header-only atomic
# writes in C and against check, then the Check Folder window's scan of such a folder against
# velocard-cli check, with the longest stall of the window's event loop. Extra arguments go
# to the core benchmark (e.g. --benchmark_filter=LoadViv). Needs about 5 GiB of free space under
# ${TMPDIR:-/tmp} for the generated archives (the folders of 100,000 are made once and shared).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target velocard_bench velocard_store_bench velocard_startup_bench \
    velocard_register_store_bench velocard_folder_bench velocard_checkfolder_bench velocard_renumber_bench
# Every benchmark runs; a missed target fails the run at its end.
failed=0
build/default/bench/velocard_bench --check "$@" || failed=1

# One CPU steadies the timings, where taskset is there.
pin=()
if command -v taskset >/dev/null; then
    pin=(taskset -c "$(($(nproc) - 1))")
fi
"${pin[@]}" build/default/bench/velocard_store_bench --check || failed=1

# The same on a file system that clones. Needs root (a loop device) and mkfs.xfs; skipped otherwise.
store_bench_on_xfs() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "store benchmark on XFS skipped: mounting a loop device needs root"
        return 0
    fi
    if ! command -v mkfs.xfs >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xfsprogs >/dev/null 2>&1 || true
    fi
    if ! command -v mkfs.xfs >/dev/null; then
        echo "store benchmark on XFS skipped: no mkfs.xfs"
        return 0
    fi
    local work rc=0
    work=$(mktemp -d "${TMPDIR:-/tmp}/velocard-xfs.XXXXXX")
    truncate -s 4G "$work/xfs.img"
    mkfs.xfs -q -m reflink=1 "$work/xfs.img"
    mkdir "$work/mnt"
    if ! mount -o loop "$work/xfs.img" "$work/mnt" 2>/dev/null; then
        echo "store benchmark on XFS skipped: no loop device can be mounted here"
        rm -rf "$work"
        return 0
    fi
    "${pin[@]}" build/default/bench/velocard_store_bench --dir "$work/mnt" --check || rc=$?
    umount "$work/mnt"
    rm -rf "$work"
    return "$rc"
}
store_bench_on_xfs || failed=1

build/default/bench/velocard_startup_bench --check || failed=1
build/default/bench/velocard_register_store_bench --check || failed=1
# The folders of sparse archives, made once for both folder benchmarks. Not pinned: the commands, the
# window and the floors read on several threads.
cars=$(mktemp -d "${TMPDIR:-/tmp}/velocard-cars.XXXXXX")
build/default/bench/velocard_folder_bench --check --dir "$cars" || failed=1
"${pin[@]}" build/default/bench/velocard_renumber_bench --check || failed=1
build/default/bench/velocard_checkfolder_bench --check --dir "$cars" || failed=1
rm -rf "$cars"
[ "$failed" -eq 0 ]
