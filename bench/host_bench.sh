#!/usr/bin/env bash
# Whole-program benchmark of the desktop host: a minimal program on the shell (frelo_demo, 1 KB page) beside a bare
# GTK + WebKitGTK program of ours that loads the same kind of page and echoes messages without the shell
# (host_floor). Prints, for both: time to the first completed navigation, median page -> host -> page round trip of
# a call over N calls, and peak resident memory of the host process and of its web processes.
#   bench/host_bench.sh [calls] [runs]   (defaults 10000 and 1; needs a build of frelo_demo and host_floor)
# With several runs the two programs take turns, each run's figures are printed with the load average before it,
# and the medians over the runs come last. Figures from a busy machine are not comparable: check the load.
set -euo pipefail
cd "$(dirname "$0")/.."
calls="${1:-10000}"
runs="${2:-1}"
dir=build/default/bench
runtime=$(mktemp -d)
results=$(mktemp)
trap 'rm -rf "$runtime" "$results"' EXIT

run() {
  local name="$1"
  shift
  XDG_RUNTIME_DIR="$runtime" timeout 600 xvfb-run -a "$@" 2>/dev/null |
    grep -E '^(navigation_ms|roundtrip_median_us|host_peak_kib|web_peak_kib)=' | sed "s/^/$name /" | tee -a "$results"
  # The web and network processes of a program outlive it briefly; starting the next program while they wind down
  # slows its start-up.
  sleep 2
}

for ((i = 1; i <= runs; i++)); do
  echo "== run $i/$runs, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  run floor "$dir/host_floor" "$calls"
  run shell "$dir/frelo_demo" --bench "$calls" --id "bench-$$"
done

if ((runs > 1)); then
  echo "== medians over $runs runs ($calls calls each)"
  median() { grep "^$1 $2=" "$results" | cut -d= -f2 | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
  for name in floor shell; do
    for key in navigation_ms roundtrip_median_us host_peak_kib web_peak_kib; do
      echo "$name $key=$(median "$name" "$key")"
    done
  done
  awk -v fn="$(median floor navigation_ms)" -v sn="$(median shell navigation_ms)" \
    -v fr="$(median floor roundtrip_median_us)" -v sr="$(median shell roundtrip_median_us)" \
    'BEGIN { if (fn > 0 && fr > 0) printf "shell/floor navigation=%.2f roundtrip=%.2f\n", sn / fn, sr / fr }'
fi
