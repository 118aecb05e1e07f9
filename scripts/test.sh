#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the C++ files' formatting, builds, runs the test suites of the
# normal build, then builds and tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# cross-builds the Windows test programs and runs them under wine, then builds the parsers' fuzz targets (and every
# library with clang's lock checks) and runs each target briefly over its seed inputs.
#
# At the end it prints, after everything else (CI shows only the end of the log), each failed test's name and
# output again, taken from the log CTest wrote (nothing is run again), and a table of each phase's wall time and
# the CPU time its processes used.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_names=()
phase_wall=()
phase_cpu=()
phase_result=()
# Build trees whose ctest run failed, and copies of the Testing/Temporary logs of that run, which hold the failed
# tests' output (a later run in the same tree, such as the Windows flows' run in build/default, writes them anew).
failed_ctest_dirs=()
failed_ctest_logs=()
failed_phases=()
# Output of the phases whose own report is worth repeating at the end (the format check, the fuzz runs).
report_dir=$(mktemp -d)
touch "$report_dir/start"

# Sets cpu_now to the CPU seconds (user + system) of every finished child process so far, from bash's `times`.
# `times` must run in this shell: a command substitution or a pipe would run it in a new process, which has no
# children yet. Only processes that were waited for count, so a daemon left behind (the wine server) does not.
cpu_now=0
children_cpu() {
  times >"$report_dir/times"
  cpu_now=$(awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.0f", t
  }' "$report_dir/times")
}

# run_phase NAME COMMAND...: runs the command, records its wall and CPU time and whether it passed, and returns
# its exit status.
run_phase() {
  local name=$1
  shift
  local start=$SECONDS cpu_start rc=0
  children_cpu
  cpu_start=$cpu_now
  echo "=== $name"
  "$@" || rc=$?
  phase_names+=("$name")
  phase_wall+=($((SECONDS - start)))
  children_cpu
  phase_cpu+=($((cpu_now - cpu_start)))
  if ((rc == 0)); then phase_result+=(ok); else
    phase_result+=("FAILED ($rc)")
    failed_phases+=("$name")
  fi
  return $rc
}

# Runs a command with its output also kept in $report_dir/NAME.log, to be shown again at the end when it fails.
kept() {
  local name=$1
  shift
  set -o pipefail
  "$@" 2>&1 | tee "$report_dir/$name.log"
}

# run_ctest BUILD_DIR ctest-arguments...: a ctest run whose failures are reported again at the end.
run_ctest() {
  local dir=$1
  shift
  local rc=0
  ctest "$@" || rc=$?
  if ((rc != 0)); then note_failed_ctest "$dir"; fi
  return $rc
}

# note_failed_ctest BUILD_DIR: records a failed ctest run of the tree and keeps a copy of its logs.
note_failed_ctest() {
  local dir=$1 copy="$report_dir/ctest-logs-${#failed_ctest_dirs[@]}"
  mkdir -p "$copy"
  cp -p "$dir"/Testing/Temporary/LastTest*.log "$copy"/ 2>/dev/null || true
  failed_ctest_dirs+=("$dir")
  failed_ctest_logs+=("$copy")
}

# Prints the output of every failed test of one ctest run, from the copy of the build tree's LastTest.log (written by that
# run), long outputs shortened to their start and end.
print_failed_tests() {
  local dir=$1 logs=$2
  local log="$logs/LastTest.log" failed="$logs/LastTestsFailed.log"
  echo
  echo "######## failed tests of $dir"
  if [ ! -f "$failed" ] || [ ! -f "$log" ] || [ ! "$log" -nt "$report_dir/start" ]; then
    echo "(no CTest log in $dir/Testing/Temporary: the run ended before any test finished; its output is above)"
    return
  fi
  local entry name
  while IFS= read -r entry; do
    name=${entry#*:}
    echo
    echo "---- $name ($dir)"
    # A test's section runs from its "N/M Test: name" line to the "<end of output>" line after its output.
    awk -v name="$name" '
      !output && /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
      inside && !output && /^Output:$/ { getline; output = 1; next }
      inside && output {
        # Output without a final line break ends on the marker line itself.
        if (sub(/<end of output>$/, "")) { if (length($0)) print; output = 0 } else print
        next
      }
      inside && /^Test / { print }
      inside && /^".*" end time: / { inside = 0 }
    ' "$log" >"$report_dir/test.out"
    local lines
    lines=$(wc -l <"$report_dir/test.out")
    if ((lines == 0)); then
      echo "(the log holds no output of this test; see the run above)"
    elif ((lines > 250)); then
      head -n 50 "$report_dir/test.out"
      echo "[... $((lines - 230)) lines left out; the whole output is in $log ...]"
      tail -n 180 "$report_dir/test.out"
    else
      cat "$report_dir/test.out"
    fi
  done <"$failed"
}

# Prints the failures again and the table of phases; keeps the exit status the run would have had without it.
summary() {
  local rc=$?
  set +e
  local dir name i
  for i in "${!failed_ctest_dirs[@]}"; do print_failed_tests "${failed_ctest_dirs[$i]}" "${failed_ctest_logs[$i]}"; done
  for name in format-check fuzz-runs; do
    if [[ " ${failed_phases[*]} " == *" $name "* ]] && [ -f "$report_dir/$name.log" ]; then
      echo
      echo "######## $name failed; its report again:"
      tail -n 120 "$report_dir/$name.log"
    fi
  done
  echo
  echo "######## phases (wall time; CPU time is user + system of every process of the phase)"
  printf '%-22s %8s %8s  %s\n' phase "wall s" "CPU s" result
  local total_wall=0 total_cpu=0
  for i in "${!phase_names[@]}"; do
    printf '%-22s %8d %8d  %s\n' "${phase_names[$i]}" "${phase_wall[$i]}" "${phase_cpu[$i]}" "${phase_result[$i]}"
    total_wall=$((total_wall + phase_wall[i]))
    total_cpu=$((total_cpu + phase_cpu[i]))
  done
  printf '%-22s %8d %8d\n' total "$total_wall" "$total_cpu"
  if ((${#failed_ctest_dirs[@]})); then
    echo
    echo "failed tests (output above):"
    for i in "${!failed_ctest_dirs[@]}"; do
      dir=${failed_ctest_dirs[$i]}
      [ -f "${failed_ctest_logs[$i]}/LastTestsFailed.log" ] &&
        sed "s|^[0-9]*:|  $dir: |" "${failed_ctest_logs[$i]}/LastTestsFailed.log"
    done
  fi
  rm -rf "$report_dir"
  exit $rc
}
trap summary EXIT

status=0
run_phase install bash -c 'scripts/install-deps.sh && scripts/npm-deps.sh'
run_phase format-check kept format-check scripts/check-format.sh || status=1
run_phase default-build scripts/build.sh default
run_phase default-tests run_ctest build/default --preset default || status=1

if [ "${VELMO_SKIP_SANITIZE:-}" != "1" ]; then
  run_phase sanitize-build scripts/build.sh sanitize
  run_phase sanitize-tests run_ctest build/sanitize --preset sanitize || status=1
fi

if [ "${VELMO_SKIP_WINDOWS:-}" != "1" ]; then
  # The script's own ctest runs leave their logs in build/windows and, for the Windows end-to-end flows, in
  # build/default; a failure of the build is reported above.
  touch "$report_dir/windows-start"
  if ! run_phase windows-build+tests scripts/test-windows.sh; then
    status=1
    for dir in build/windows build/default; do
      if [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ] &&
        [ "$dir/Testing/Temporary/LastTestsFailed.log" -nt "$report_dir/windows-start" ]; then
        note_failed_ctest "$dir"
      fi
    done
  fi
fi

if [ "${VELMO_SKIP_FUZZ:-}" != "1" ]; then
  # Built and run in two steps so that the table shows each; a failed build fails the phase as it always did.
  if run_phase fuzz-build scripts/build.sh fuzz; then
    run_phase fuzz-runs kept fuzz-runs env VELMO_FUZZ_BUILD=0 scripts/fuzz.sh --ci || status=1
  else
    status=1
  fi
fi

exit $status
