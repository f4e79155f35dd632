#!/usr/bin/env bash
# Builds the screenshot tool with the default preset and renders the five pages of the main window,
# with a sample record loaded, into docs/page-*.png, and the Check Folder window over a sample folder
# into docs/check-folder.png (offscreen; no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target velocard_screenshots
QT_QPA_PLATFORM=offscreen build/default/tools/screenshots/velocard_screenshots docs
