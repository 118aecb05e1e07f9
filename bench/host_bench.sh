#!/usr/bin/env bash
# Whole-program benchmark of the desktop host: a minimal program on the shell (frelo_demo, 1 KB page) beside a bare
# GTK + WebKitGTK program of ours that loads the same kind of page and echoes messages without the shell
# (host_floor). Prints, for both: time to the first completed navigation, median page -> host -> page round trip of
# a call over N calls, and peak resident memory of the host process and of its web processes.
#   bench/host_bench.sh [calls]   (default 10000; needs a build: scripts/build.sh default)
set -euo pipefail
cd "$(dirname "$0")/.."
calls="${1:-10000}"
dir=build/default/bench
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

run() {
  XDG_RUNTIME_DIR="$runtime" timeout 600 xvfb-run -a "$@" 2>/dev/null | grep -E '^(navigation_ms|roundtrip_median_us|host_peak_kib|web_peak_kib)='
}

echo "== floor: bare GTK + WebKitGTK ($calls calls)"
run "$dir/host_floor" "$calls"
echo "== shell: frelo_demo ($calls calls)"
run "$dir/frelo_demo" --bench "$calls" --id "bench-$$"
