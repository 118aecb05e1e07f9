#!/bin/sh
# Runs a command under a virtual X server of its own: xvfb-run.sh COMMAND [ARGUMENTS...]
# The server chooses a free display number itself (-displayfd) and says which, so that programs started at the
# same moment (tests run side by side, other checkouts' tests) never race for one, as xvfb-run -a's guess can.
# The command's exit status is passed through; the server ends with it.
set -e
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "xvfb-run.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 125
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY
"$@"
