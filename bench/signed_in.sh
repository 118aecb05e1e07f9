# Shell functions of the benchmarks that run the client signed in against velmo-devstack (sourced by
# client_bench.sh, soak.sh and signin_rounds.sh). They use `build` (the build folder) and `admin` (the stack's admin
# address), and end the script on failure.

# Starts the stack on the default ports built into the client, its output in the file $1, and sets `stack_pid`;
# offers no newer release, so that no update replaces the program during the run. Sets `token` to a fresh token of
# the demo user.
start_stack() {
  "$build/bin/velmo-devstack" >"$1" 2>&1 &
  stack_pid=$!
  for _ in $(seq 1 100); do
    grep -q "velmo-devstack ready" "$1" && break
    sleep 0.1
  done
  grep -q "velmo-devstack ready" "$1" || {
    cat "$1" >&2
    exit 1
  }
  curl -sf -X POST "$admin/admin/release" -d '{"variant":"older-version"}' >/dev/null
  token=$(curl -sf -X POST "$admin/admin/users" -d '{"user":"demo","password":"demo-password"}' |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || {
    echo "no token from the stack" >&2
    exit 1
  }
}

# A signed-in user in the folder $1 with a copy of the program $2 of its own (beside the node library) and
# `token` stored; exports the variables that lead the program's configuration, runtime, data and cache there.
signed_in_user() {
  mkdir -p "$1/config" "$1/runtime" "$1/prog"
  chmod 700 "$1/runtime"
  cp "$2" "$build/bin/libvelmonet.so" "$1/prog/"
  "$build/bench/store_token" "$1/config" "$token"
  export XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache"
}
