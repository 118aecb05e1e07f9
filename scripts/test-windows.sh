#!/usr/bin/env bash
# Builds the Windows cross build's test programs (the windows preset: mingw-w64) and runs them under wine, then
# runs the Windows end-to-end flows: velmoapp.exe under wine, driven by a test program of the Linux build (CTest
# label e2e-windows in build/default, built here if it is not yet) against the development stack.
# Everything runs on a wine prefix of this build tree, made afresh for each run and warmed up before the first
# test: a cold prefix starts wine's services inside the first program, and they would hold CTest's output pipe
# open until the test's time-out.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
cmake --preset windows >/dev/null
cmake --build "$build" --target velmo_tests velmoapp_e2e_windows -j2
if [ "${VELMO_SKIP_WINDOWS_E2E:-}" != "1" ]; then
  # The Linux side of the end-to-end flows: the test program and the development stack it starts.
  [ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
  cmake --build build/default --target e2e_windows_test velmo-devstack -j2
fi

export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One virtual X server for the whole run: wine makes windows (the host's message boxes, for one) only with a
# display. It is started before the wine server, so that wine's desktop process, started with the prefix, has it
# too; it picks a free display number itself, so runs in other checkouts do not disturb it.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
# A headless Chromium for the stand-in web view runtime's test, which drives its pages through the DevTools
# protocol: a Windows program under wine cannot start a Linux program it can wait for, so it is started here, on a
# debugging port of its own choosing and with a profile of its own (runs in other checkouts do not meet it), kept
# off the network, and passed to the tests as 127.0.0.1:<port>. It runs in a process group of its own, which is
# ended with the run.
chromium_profile=$(mktemp -d)
setsid chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --remote-debugging-port=0 --user-data-dir="$chromium_profile" \
  about:blank </dev/null >/dev/null 2>&1 &
chromium_pid=$!
# A persistent wine server for the whole run; all three end when this script ends.
trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"
  kill -- -"$chromium_pid" 2>/dev/null || true; wait "$chromium_pid" 2>/dev/null || true
  rm -rf "$chromium_profile"' EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "test-windows.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "test-windows.sh: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
for _ in $(seq 300); do
  [ -s "$chromium_profile/DevToolsActivePort" ] && break
  kill -0 "$chromium_pid" 2>/dev/null || { echo "test-windows.sh: chromium did not start" >&2; exit 1; }
  sleep 0.1
done
chromium_port=$(head -n1 "$chromium_profile/DevToolsActivePort" 2>/dev/null || true)
[ -n "$chromium_port" ] || { echo "test-windows.sh: chromium gave no debugging port" >&2; exit 1; }
export VELMO_WEBVIEW2_STANDIN_DEVTOOLS="127.0.0.1:$chromium_port"
wineserver -p
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
ctest --preset windows -j2 || status=$?
if [ "${VELMO_SKIP_WINDOWS_E2E:-}" != "1" ]; then
  # On the same wine prefix, wine server and X display (wine puts the program's windows and clipboard there); each
  # test starts a Chromium of its own for the stand-in runtime. They use the development stack's fixed ports, which
  # CTest's resource lock guards within one run only.
  VELMO_E2E_WINDOWS_BIN="$PWD/$build/e2e-bin" ctest --test-dir build/default -L '^e2e-windows$' \
    --output-on-failure || status=1
fi
exit $status
