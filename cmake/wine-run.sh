#!/bin/sh
# Runs a Windows program under wine: wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# The program's exit status is passed through; wine's own diagnostics are silenced so that test output stays the
# program's. The prefix should be warmed up first (scripts/test-windows.sh does it): otherwise wine starts its
# services inside this run, and they keep the caller's output pipe open long after the program ended.
set -e
WINEPREFIX=$1
shift
export WINEPREFIX
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  # Creating a prefix here would take minutes and hold the caller's output pipe all along.
  echo "wine-run.sh: no wine prefix at $WINEPREFIX; scripts/test-windows.sh makes and warms it up" >&2
  exit 125
fi
export WINEDEBUG=-all
# No desktop integration (menu entries, file associations) is wanted from a test prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}"
# Windows' C run-time applies the United States' daylight-saving rules to a TZ value that names a summer zone
# ("EST5EDT"), but wine's takes the rules of the system zone, which it reads from the host. A host zone with
# those rules makes wine do what Windows does, so the tests of local times see the same results on both.
export TZ=America/New_York
exec wine "$@"
