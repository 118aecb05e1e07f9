#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (built by the fuzz preset).
#
#   scripts/fuzz.sh [target|all] [seconds]   fuzz each target for that long (default: all, 60 s each). New inputs
#                                            are kept in build/fuzz/corpus/<target>/, crashes in
#                                            build/fuzz/crashes/<target>/.
#   scripts/fuzz.sh --ci                     what CI runs: each target over its committed seed inputs plus a fixed
#                                            number of mutations with a fixed seed; fails when any target crashes.
#
# Targets are the fuzz/<target>_fuzz.cpp files; their seed inputs are fuzz/corpus/<target>/. The committed seeds are
# never written to. The build also compiles every library with clang's lock checks as errors (velmo_thread_safety), so
# a lock rule broken anywhere fails here. Set VELMO_FUZZ_BUILD=0 to use the build as it is. To replay one input:
#   build/fuzz/fuzz/<target>_fuzz <file>
set -euo pipefail
cd "$(dirname "$0")/.."

bin_dir=build/fuzz/fuzz
# CI keeps inputs short, which keeps each run cheap; longer runs also try large inputs (deep nesting, long
# documents). VELMO_FUZZ_MAX_LEN overrides either.
runs=2000

ci=0
if [ "${1:-}" = "--ci" ]; then
  ci=1
  shift
fi
if ((ci)); then
  max_len="${VELMO_FUZZ_MAX_LEN:-4096}"
else
  max_len="${VELMO_FUZZ_MAX_LEN:-65536}"
fi
target="${1:-all}"
seconds="${2:-60}"

mapfile -t all_targets < <(find fuzz -maxdepth 1 -name '*_fuzz.cpp' -printf '%f\n' | sed 's/_fuzz\.cpp$//' | sort)
if [ "$target" = "all" ]; then
  targets=("${all_targets[@]}")
elif [ -f "fuzz/${target%_fuzz}_fuzz.cpp" ]; then
  targets=("${target%_fuzz}")
else
  echo "unknown fuzz target '$target'; targets: ${all_targets[*]}" >&2
  exit 2
fi

if [ "${VELMO_FUZZ_BUILD:-1}" != "0" ]; then
  scripts/build.sh fuzz
fi

failed=()
for t in "${targets[@]}"; do
  exe="$bin_dir/${t}_fuzz"
  seeds="fuzz/corpus/$t"
  crashes="build/fuzz/crashes/$t"
  mkdir -p "$crashes"
  if ((ci)); then
    # New inputs go to a scratch folder, so the run depends only on the committed seeds and the fixed seed.
    work="$(mktemp -d)"
    args=(-seed=1 -runs="$runs" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 "$work" "$seeds")
  else
    work="build/fuzz/corpus/$t"
    mkdir -p "$work"
    args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 "$work" "$seeds")
  fi
  log="build/fuzz/$t.log"
  start=$SECONDS
  if "$exe" -artifact_prefix="$crashes/" -print_final_stats=1 "${args[@]}" >"$log" 2>&1; then
    echo "fuzz $t: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, $((SECONDS - start)) s)"
  else
    echo "fuzz $t: FAILED (log: $log, crash inputs: $crashes/)"
    # The sanitizer's or the property's report and the stack.
    report="$(grep -A40 -m1 -E '^==[0-9]+==( |)ERROR|fuzz property does not hold|runtime error:' "$log" | head -60 || true)"
    if [ -n "$report" ]; then
      echo "$report"
    else
      echo "(no report: the target ended the process itself; the last input run is not saved)"
      tail -5 "$log"
    fi
    failed+=("$t")
  fi
  if ((ci)); then rm -rf "$work"; fi
done

if ((${#failed[@]})); then
  echo "fuzz targets that crashed: ${failed[*]}"
  exit 1
fi
echo "fuzz targets: ${#targets[@]} ran, none crashed"
