#!/usr/bin/env bash
# Whole-client benchmark: the real client (velmoapp) started signed in against velmo-devstack, beside the bare GTK +
# WebKitGTK program of bench/ (host_floor, the floor) run the same way, each on a virtual display. Prints for both:
#   first_screen_ms=N   from starting the program to its first screen: for the client, the home screen's first
#                       paint (the home screen calls the host only after its first paint; the first of those calls
#                       to write a log line marks it); for the floor, its first completed navigation
#   first_navigation_ms=N   (the client only) from starting it to its first completed navigation, the floor's
#                       milestone, read from the client's start-up trace (VELMO_STARTUP_TRACE, "start-up: page
#                       loaded" in its log)
#   idle_cpu_pct=N      CPU time of all its processes (the program and WebKit's processes) over the idle period on
#                       that screen, in % of one core
#   peak_kib <process> <pid>=N   peak resident memory (VmHWM) of each process, read just before it is ended
# The floor runs twice: with its page still, and with its page sending, every ten seconds, the messages of the home
# screen's health check (the idle cost of that schedule alone).
#
#   bench/client_bench.sh [idle seconds]   (default 60; needs a build: cmake --build --preset default)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELMO_CLIENT_BENCH_DISPLAY:-}" ]; then
  VELMO_CLIENT_BENCH_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

idle="${1:-60}"
settle=5
build=build/default
admin=http://127.0.0.1:47815
tick=$(getconf CLK_TCK)
tmp=$(mktemp -d)
stack_pid=
cleanup() {
  [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# tree_pids: the process and all its descendants.
source bench/process_tree.sh
# start_stack, signed_in_user.
source bench/signed_in.sh

# User + system CPU ticks of the process tree.
cpu_ticks() {
  local total=0 p stat
  for p in $(tree_pids "$1"); do
    stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    # Fields from the third (state) on: utime and stime are the 14th and 15th.
    read -r -a f <<<"$stat"
    total=$((total + f[11] + f[12]))
  done
  echo "$total"
}

print_memory() {
  local p name hwm
  for p in $(tree_pids "$1"); do
    name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$p/status" 2>/dev/null)
    [ -n "$hwm" ] && echo "peak_kib $name $p=$hwm"
  done
}

# Runs "$@" with its output (both streams) time-stamped into $tmp/out, waits for a line matching $ready, then
# measures. Prints first_screen_ms, idle_cpu_pct and the memory lines.
measure() {
  local ready="$1"
  shift
  local fifo="$tmp/fifo" start pid line at=""
  rm -f "$fifo" "$tmp/out"
  mkfifo "$fifo"
  (while IFS= read -r line; do echo "$(now_ms) $line"; done <"$fifo" >"$tmp/out") &
  local reader=$!
  start=$(now_ms)
  "$@" >"$fifo" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    at=$(grep -m1 -E "$ready" "$tmp/out" 2>/dev/null | cut -d' ' -f1 || true)
    [ -n "$at" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$at" ]; then
    echo "no first screen; output:" >&2
    tail -20 "$tmp/out" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  echo "first_screen_ms=$((at - start))"
  started_ms=$start
  sleep "$settle"
  local t0 t1
  t0=$(cpu_ticks "$pid")
  sleep "$idle"
  t1=$(cpu_ticks "$pid")
  awk -v d=$((t1 - t0)) -v hz="$tick" -v s="$idle" 'BEGIN { printf "idle_cpu_pct=%.2f\n", 100 * d / hz / s }'
  print_memory "$pid"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
}

start_stack "$tmp/stack.out"
home="$tmp/home"
signed_in_user "$home" "$build/bin/velmoapp"

echo "== client: velmoapp signed in, home screen (idle ${idle} s)"
started_ms=
VELMO_STARTUP_TRACE=1 measure 'STATE CHANGED|Autostart status:|Reward status:|Got the points:|SDK running:' \
  "$home/prog/velmoapp"
loaded=$(sed -n 's/.*"time":"\([^"]*\)","message":"start-up: page loaded".*/\1/p' "$home/config/velmoapp/log.log" |
  head -1)
[ -n "$loaded" ] && echo "first_navigation_ms=$(($(date -d "$loaded" +%s%3N) - started_ms))"
grep -q '"user authenticated successfully"' "$home/config/velmoapp/log.log" ||
  echo "warning: the client did not confirm its token" >&2

echo "== floor: bare GTK + WebKitGTK (idle ${idle} s)"
measure 'navigation_ms=' "$build/bench/host_floor" 0 --stay

echo "== floor with the health check's messages: every 10 s one answered call and two log lines (idle ${idle} s)"
measure 'navigation_ms=' "$build/bench/host_floor" 0 --stay --checks
