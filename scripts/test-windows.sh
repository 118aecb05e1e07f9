#!/usr/bin/env bash
# Builds the Windows cross build's test programs (the windows preset: mingw-w64) and runs them under wine.
# Everything runs on a wine prefix of this build tree, made afresh for each run and warmed up before the first
# test: a cold prefix starts wine's services inside the first program, and they would hold CTest's output pipe
# open until the test's time-out.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
cmake --preset windows >/dev/null
cmake --build "$build" --target velmo_tests -j2

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# A persistent wine server for the whole run, ended when this script ends.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" wine cmd /c exit </dev/null >/dev/null 2>&1
ctest --preset windows -j2
