# Shell functions of the benchmarks that watch a program's processes (sourced by client_bench.sh, soak.sh and
# signin_rounds.sh).

# The process and all its descendants.
tree_pids() {
  local list=" $1 " grew=1 pid ppid table
  table=$(ps -e -o pid=,ppid=)
  while [ "$grew" = 1 ]; do
    grew=0
    while read -r pid ppid; do
      if [[ "$list" == *" $ppid "* && "$list" != *" $pid "* ]]; then
        list="$list$pid "
        grew=1
      fi
    done <<<"$table"
  done
  echo $list
}
