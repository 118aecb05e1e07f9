#!/usr/bin/env bash
# Sign-in rounds by real input: the client (velmoapp, the build users get, no WebDriver) started signed in against
# velmo-devstack on a virtual display, then signed out and in again many times by clicks and key strokes sent to
# its window (xdotool): the menu, "Logout", "Login", the identity server's form, Return. Every ten rounds it prints,
# for each process of the program (the program and WebKit's processes), resident memory (VmRSS), threads, open files
# and the page's "CryptoQueue" threads (WebKit starts one for each page document that uses window.crypto, and ends
# it with the document), and at the end the change of each from the tenth round to the last.
#
# Each round loads the start page twice (after "Logout" and after the sign-in's return). bench/soak.sh drives the
# same rounds through WebKitWebDriver, which keeps alive the page documents its scripts ran in while the page
# navigated; this bench shows what the client itself keeps.
#
#   flock /tmp/velmo-e2e.lock bench/signin_rounds.sh [rounds]   (default 40; a multiple of ten, at least 20)
# The stack holds the machine's fixed ports: run it under the lock that the end-to-end tests take. Needs a build
# (cmake --build --preset default), xvfb-run, xdotool and curl. The clicks go to positions in the 400 x 650 window
# of the current page; a round that does not end signed in (the log's "sign-in: token stored") stops the run, and
# the last picture of the screen is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELMO_ROUNDS_DISPLAY:-}" ]; then
  VELMO_ROUNDS_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

rounds="${1:-40}"
[[ "$rounds" =~ ^[0-9]+$ ]] && ((rounds >= 20 && rounds % 10 == 0)) || {
  echo "usage: $0 [rounds: a multiple of ten, at least 20]" >&2
  exit 2
}
build=build/default
admin=http://127.0.0.1:47815
for tool in xdotool curl; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing" >&2
    exit 1
  }
done
tmp=$(mktemp -d)
stack_pid=
client_pid=
cleanup() {
  set +e
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null
  rm -rf "$tmp"
  return 0
}
trap cleanup EXIT

# tree_pids: the process and all its descendants.
source bench/process_tree.sh
# start_stack, signed_in_user.
source bench/signed_in.sh

start_stack "$tmp/stack.out"
home="$tmp/home"
signed_in_user "$home" "$build/bin/velmoapp"
log_file="$home/config/velmoapp/log.log"
"$home/prog/velmoapp" >"$tmp/client.out" 2>&1 &
client_pid=$!

count() {
  local n
  n=$(grep -c "\"message\":\"$1\"" "$log_file" 2>/dev/null) || true
  echo "${n:-0}"
}
# Waits up to $2 seconds for the log's count of message $1 to exceed $3.
wait_count() {
  local limit=$((SECONDS + $2))
  while ((SECONDS < limit)); do
    (($(count "$1") > $3)) && return 0
    sleep 0.2
  done
  return 1
}
fail() {
  local shot="${TMPDIR:-/tmp}/signin_rounds-last.png"
  import -window root "$shot" 2>/dev/null || true
  echo "$1 (the screen: $shot); the program's log ends:" >&2
  tail -5 "$log_file" >&2
  exit 1
}

# The home screen's first question to the node marks it.
wait_count "SDK running check" 60 0 || fail "no home screen"
window=$(xdotool search --sync --onlyvisible --name '^velmoapp \|' | head -1)
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.3
}

sample() {
  local p name
  for p in $(tree_pids "$client_pid"); do
    name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    awk -v round="$1" -v name="$name" -v files="$(ls "/proc/$p/fd" 2>/dev/null | wc -l)" \
      -v crypto="$(cat /proc/"$p"/task/*/comm 2>/dev/null | grep -c CryptoQueue || true)" \
      '/^VmRSS:/ { rss = $2 } /^Threads:/ { threads = $2 }
       END { printf "round=%d %s rss_kib=%d threads=%d files=%d crypto_queues=%d\n", round, name, rss, threads, files, crypto }' \
      "/proc/$p/status"
  done | tee -a "$tmp/samples"
}

echo "== $rounds rounds of Logout and sign-in by input (program $client_pid)"
sample 0
for round in $(seq 1 "$rounds"); do
  signed_in=$(count "sign-in: token stored")
  checks=$(count "SDK running check")
  click 366 36 # the menu
  click 229 132 # "Logout"
  # Signed out once the token file is gone; the start page loads again meanwhile.
  for _ in $(seq 1 100); do
    [ -e "$home/config/velmoapp/token" ] || break
    sleep 0.1
  done
  [ -e "$home/config/velmoapp/token" ] && fail "round $round: still signed in after Logout"
  sleep 2
  click 199 322 # "Login"
  sleep 3 # the identity server's page
  click 199 171
  xdotool type --delay 20 demo
  click 199 244
  xdotool type --delay 20 demo-password
  xdotool key Return
  wait_count "sign-in: token stored" 30 "$signed_in" || fail "round $round: not signed in"
  # Back on the home screen, which asks whether the node runs.
  wait_count "SDK running check" 30 "$checks" || fail "round $round: no home screen after signing in"
  sleep 1
  ((round % 10 == 0)) && sample "$round"
done

echo "== change from round 10 to round $rounds (the first rounds fill the page's caches)"
awk -v last="$rounds" '
  { split($1, r, "="); round = r[2]; name = $2
    for (i = 3; i <= NF; i++) { split($i, kv, "="); v[round, name, kv[1]] = kv[2] }
    names[name] = 1 }
  END {
    n = split("rss_kib threads files crypto_queues", keys, " ")
    for (name in names) {
      line = sprintf("%-16s", name)
      for (i = 1; i <= n; i++)
        line = line sprintf("  %s %+d (of %d)", keys[i], v[last, name, keys[i]] - v[10, name, keys[i]], v[last, name, keys[i]])
      print line
    }
  }' "$tmp/samples" | sort
