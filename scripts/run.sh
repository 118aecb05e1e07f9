#!/usr/bin/env bash
# Builds and runs the client against velmo-devstack: scripts/run.sh [client options]
#
# Installs what is missing, builds, starts velmo-devstack on its default loopback ports (unless one already runs),
# and starts the client. Without a display (a headless machine) the client runs under a virtual X server and a
# screenshot of the screen is saved every few seconds to run/screenshots/, so you can still see what it shows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
scripts/npm-deps.sh
scripts/build.sh default

bin="$root/build/default/bin"
mkdir -p run
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -x "$bin/velmo-devstack" ]; then
  if (exec 3<>/dev/tcp/127.0.0.1/47815) 2>/dev/null; then
    echo "velmo-devstack already runs"
  else
    "$bin/velmo-devstack" > run/devstack.log 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
      grep -q "velmo-devstack ready" run/devstack.log 2>/dev/null && break
      sleep 0.1
    done
    echo "velmo-devstack started (log: run/devstack.log)"
  fi
fi

if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > run/xvfb.log 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  sleep 1
  mkdir -p run/screenshots
  (
    while sleep 3; do
      import -display "$DISPLAY" -window root "run/screenshots/screen-$(date +%H%M%S).png" 2>/dev/null || true
      cp -f "$(ls -t run/screenshots/screen-*.png 2>/dev/null | head -n 1)" run/screenshots/latest.png 2>/dev/null || true
    done
  ) &
  pids+=($!)
  echo "no display: the client runs on a virtual screen; screenshots go to $root/run/screenshots/ (latest.png)"
fi

# The client runs from a folder of its own, as an installed client does, so that its self-update (the devstack's
# release store always offers a newer version) replaces that copy and never the build's program.
app="$root/run/app"
mkdir -p "$app"
cp -f "$bin/velmoapp" "$bin/libvelmonet.so" "$app/"
echo "client: $app/velmoapp (log: ${XDG_CONFIG_HOME:-$HOME/.config}/velmoapp/log.log)"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$app/velmoapp" "$@"
else
  "$app/velmoapp" "$@"
fi
