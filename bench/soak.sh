#!/usr/bin/env bash
# Soak of the whole client: the signed-in program (the build for the end-to-end tests, which WebKitWebDriver may
# drive) against velmo-devstack on its default ports, on a virtual display, for a given time. Every minute it samples
# each process of the program (the program and WebKit's processes): resident (VmRSS) and proportional (Pss) memory,
# threads and open files. Meanwhile it repeats what real use repeats, in ten rounds spread over the run:
#   - the node stopping after failed heartbeats (the stack answers 503) and the page reconnecting it;
#   - the page loaded again, which checks the sign-in and asks for every figure again, with the account service
#     rejecting the token for a while (401), as after a revoked session;
#   - the earnings asked for again;
#   - "Logout" from the menu and a sign-in at the identity server's page (ten in all);
#   - the window hidden and shown again, ten times a round (a hundred in all).
# At the end it prints, per process name (processes of one name summed) and for all together, the slope per hour of
# each figure over the samples after the settling time, and the slope as a share of the settled mean.
#
#   flock /tmp/velmo-e2e.lock bench/soak.sh [duration]
# The duration is seconds, or a number with s, m or h (default 1h). The stack holds the machine's fixed ports for
# the whole run: run it under the lock that the end-to-end tests take. Needs a build of velmoapp_e2e and
# velmo-devstack (cmake --build --preset default), xvfb-run, WebKitWebDriver, curl and jq.
# Environment: SOAK_SAMPLE_SECONDS (60), SOAK_SETTLE_SECONDS (600, at most half the run), SOAK_OUT (a folder that
# keeps the samples, soak.csv, and the logs; default a temporary one, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELMO_SOAK_DISPLAY:-}" ]; then
  VELMO_SOAK_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

seconds_of() {
  case "$1" in
  *h) echo $((${1%h} * 3600)) ;;
  *m) echo $((${1%m} * 60)) ;;
  *s) echo "${1%s}" ;;
  *) echo "$1" ;;
  esac
}
duration=$(seconds_of "${1:-1h}")
[[ "$duration" =~ ^[0-9]+$ ]] && ((duration > 0)) || {
  echo "usage: $0 [duration: seconds, or a number with s, m or h]" >&2
  exit 2
}
interval="${SOAK_SAMPLE_SECONDS:-60}"
settle="${SOAK_SETTLE_SECONDS:-600}"
((settle > duration / 2)) && settle=$((duration / 2))
rounds=10
build=build/default
program="$build/e2e-bin/velmoapp"
admin=http://127.0.0.1:47815
identity=http://127.0.0.1:47810
start_url=frelo://frelo.localhost/
for tool in xvfb-run WebKitWebDriver curl jq; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing" >&2
    exit 1
  }
done
[ -x "$program" ] && [ -x "$build/bin/velmo-devstack" ] || {
  echo "build velmoapp_e2e and velmo-devstack first" >&2
  exit 1
}

if [ -n "${SOAK_OUT:-}" ]; then
  out="$SOAK_OUT"
  mkdir -p "$out"
else
  out=$(mktemp -d)
fi
stack_pid=
driver_pid=
session=
wd=
cleanup() {
  # A process ended by its signal makes `wait` fail, which must not end the cleanup early.
  set +e
  trap '' TERM INT
  # The stack first: it holds the machine's fixed ports (and the lock the run was started under).
  [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null
  [ -n "$session" ] && curl -s -X DELETE "$wd/session/$session" >/dev/null 2>&1
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null
  [ -z "${SOAK_OUT:-}" ] && rm -rf "$out"
  return 0
}
trap cleanup EXIT

source bench/signed_in.sh
log() { echo "$(date -u +%H:%M:%S) $*"; }
problems=0
problem() {
  problems=$((problems + 1))
  log "problem: $*"
}

# --- the stack ---------------------------------------------------------------------------------------------------
start_stack "$out/stack.out"
admin_post() { curl -sf -X POST "$admin$1" -d "$2" >/dev/null; }
# The daily boost unlocks after two minutes of connection, so that the run sees it unlock.
admin_post /admin/settings '{"reward_unlock_seconds":120}'

# --- the program, signed in, under WebKitWebDriver -------------------------------------------------------------------
home="$out/home"
signed_in_user "$home" "$program"
# The node heartbeats every second (instead of 5), so that failed heartbeats stop it soon.
export VELMONET_HEARTBEAT_MS=1000

# A loopback port that nothing answers on, for the driver.
port=
while [ -z "$port" ]; do
  port=$((20000 + RANDOM % 20000))
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && port=
done
wd="http://127.0.0.1:$port"
# In a session of its own: when the session ends, the driver ends the program's whole process group.
setsid WebKitWebDriver --port="$port" >"$out/driver.out" 2>"$out/program.err" &
driver_pid=$!
for _ in $(seq 1 100); do
  curl -sf "$wd/status" >/dev/null 2>&1 && break
  sleep 0.1
done
caps=$(jq -n --arg bin "$home/prog/velmoapp" \
  '{capabilities: {alwaysMatch: {"webkitgtk:browserOptions": {binary: $bin, args: []}}}}')
session=$(curl -sf -X POST "$wd/session" -H 'Content-Type: application/json' -d "$caps" | jq -r .value.sessionId)
[ -n "$session" ] && [ "$session" != null ] || {
  echo "no WebDriver session" >&2
  exit 1
}

# Runs a script in the page (a function body; with "async", one that calls its last argument with the result) and
# prints its value as JSON; fails when the driver reports an error.
page() {
  local kind=sync
  if [ "$1" = async ]; then
    kind=async
    shift
  fi
  local body answer
  body=$(jq -n --arg s "$1" '{script: $s, args: []}')
  answer=$(curl -s -m 120 -X POST "$wd/session/$session/execute/$kind" -H 'Content-Type: application/json' \
    -d "$body") || return 1
  jq -e 'has("value") and ((.value | type) != "object" or (.value | has("error") | not))' <<<"$answer" >/dev/null ||
    return 1
  jq -c .value <<<"$answer"
}
# Calls a bound method of the page's host object and prints its result.
host_call() {
  page async "const done = arguments[arguments.length - 1];
    window.go.jsbridge.jsbridge['$1']().then(done, (e) => done({error: String(e)}));"
}
# Waits up to $2 seconds (default 60) for the page script $1 to give true.
wait_page() {
  local limit=$((SECONDS + ${2:-60}))
  while ((SECONDS < limit)); do
    [ "$(page "$1" 2>/dev/null)" = true ] && return 0
    sleep 0.5
  done
  return 1
}
home_screen="return location.href === '${start_url}#/home' &&
  [...document.querySelectorAll('h2')].some((e) => e.textContent.trim() === 'Claim Daily Boost')"
sign_in_screen="return location.href === '$start_url' &&
  [...document.querySelectorAll('button')].some((e) => e.textContent.trim() === 'Login')"
click_text="(t) => { const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === t);
  if (b) b.click(); return !!b; }"

program_pid=
for _ in $(seq 1 100); do
  program_pid=$(pgrep -n -f "^$home/prog/velmoapp" || true)
  [ -n "$program_pid" ] && break
  sleep 0.1
done
[ -n "$program_pid" ] || {
  echo "the program did not start" >&2
  exit 1
}
wait_page "$home_screen" 120 || {
  echo "no home screen; the program's standard error ends:" >&2
  tail -20 "$out/program.err" >&2
  exit 1
}
log "home screen up (program $program_pid); soak of ${duration} s, sample every ${interval} s, settle ${settle} s"

# --- sampling ------------------------------------------------------------------------------------------------------
# tree_pids: the process and all its descendants.
source bench/process_tree.sh
t0=$SECONDS
echo "seconds,pid,name,rss_kib,pss_kib,threads,files" >"$out/soak.csv"
sample() {
  local t=$((SECONDS - t0)) p name rss pss threads files
  for p in $(tree_pids "$program_pid"); do
    name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null) || continue
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$p/status" 2>/dev/null) || continue
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null) || continue
    files=$(ls "/proc/$p/fd" 2>/dev/null | wc -l)
    [ -n "$rss" ] && [ -n "$pss" ] && echo "$t,$p,${name// /_},$rss,$pss,$threads,$files" >>"$out/soak.csv"
  done
  awk -F, -v t="$t" '$1 == t { r += $4; p += $5; th += $6; f += $7; n++ }
    END { printf "sample t=%ds processes=%d rss_kib=%d pss_kib=%d threads=%d files=%d\n", t, n, r, p, th, f }' \
    "$out/soak.csv"
}

# --- the rounds ----------------------------------------------------------------------------------------------------
heartbeat_failure() {
  admin_post /admin/settings '{"heartbeat_fail":true}'
  # Three failed heartbeats in a row stop the node.
  local limit=$((SECONDS + 60))
  while ((SECONDS < limit)) && [ "$(host_call IsSDKRunning)" != false ]; do sleep 1; done
  [ "$(host_call IsSDKRunning)" = false ] || problem "the node did not stop while heartbeats failed"
  admin_post /admin/settings '{"heartbeat_fail":false}'
  # The page's health check finds it stopped and starts it again.
  limit=$((SECONDS + 90))
  while ((SECONDS < limit)) && [ "$(host_call IsSDKRunning)" != true ]; do sleep 1; done
  [ "$(host_call IsSDKRunning)" = true ] || problem "the page did not reconnect the node"
}

reload_with_rejected_token() {
  curl -sf -X POST "$admin/admin/faults" -d '{"service":"account","status":401,"body":"{\"msg\":\"invalid token\"}","times":4}' >/dev/null
  page "location.assign('$start_url'); return true" >/dev/null || true
  wait_page "$home_screen" 60 || problem "no home screen after the page was loaded again"
  curl -sf -X DELETE "$admin/admin/faults" >/dev/null
  page "location.assign('$start_url'); return true" >/dev/null || true
  wait_page "$home_screen" 60 || problem "no home screen after the page was loaded again"
}

refresh_earnings() {
  local e
  e=$(host_call Earnings) || true
  jq -e 'type == "object" and (has("error") | not)' <<<"$e" >/dev/null 2>&1 || problem "Earnings answered $e"
}

logout_and_sign_in() {
  page "document.querySelector('button[aria-label=Menu]').click(); return true" >/dev/null || true
  wait_page "return !!document.querySelector('.menu-logout')" 10 || {
    problem "no menu"
    return
  }
  page "document.querySelector('.menu-logout').click(); return true" >/dev/null || true
  wait_page "$sign_in_screen" 60 || {
    problem "no sign-in screen after Logout"
    return
  }
  page "return ($click_text)('Login')" >/dev/null || true
  wait_page "return location.href.startsWith('$identity/realms/') && !!document.querySelector('input[name=password]')" \
    60 || {
    problem "no identity sign-in page"
    return
  }
  page "document.querySelector('input[name=username]').value = 'demo';
    document.querySelector('input[name=password]').value = 'demo-password';
    document.querySelector('input[name=password]').form.submit(); return true" >/dev/null || true
  wait_page "$home_screen" 60 || problem "no home screen after signing in"
}

hide_and_show() {
  for _ in $(seq 1 10); do
    host_call Hide >/dev/null || problem "Hide failed"
    sleep 0.3
    host_call Show >/dev/null || problem "Show failed"
    sleep 0.3
  done
}

round() {
  log "round $1/$rounds"
  heartbeat_failure
  reload_with_rejected_token
  refresh_earnings
  logout_and_sign_in
  hide_and_show
}

# Rounds are spread over the run; samples are taken on time between them.
done_rounds=0
next_sample=0
gap=$((duration / rounds))
next_round=$((gap / 2))
sample
next_sample=$interval
while ((SECONDS - t0 < duration)); do
  now=$((SECONDS - t0))
  if ((now >= next_sample)); then
    sample
    # A round that took longer than the interval leaves its missed samples out.
    while ((next_sample <= now)); do next_sample=$((next_sample + interval)); done
  elif ((done_rounds < rounds && now >= next_round)); then
    done_rounds=$((done_rounds + 1))
    round "$done_rounds"
    next_round=$((next_round + gap))
  else
    sleep 1
  fi
done
sample
kill -0 "$program_pid" 2>/dev/null || problem "the program ended during the run"

# --- the figures ---------------------------------------------------------------------------------------------------
log "rounds done: $done_rounds, problems: $problems; samples in $out/soak.csv"
echo "== slope per hour after the first $settle s (least squares over the samples), and as % of the settled mean"
awk -F, -v settle="$settle" '
  NR == 1 { next }
  $1 >= settle {
    key = $3 SUBSEP $1
    if (!(key in seen)) { seen[key] = 1; times[$3] = times[$3] " " $1 }
    rss[key] += $4; pss[key] += $5; thr[key] += $6; fil[key] += $7
    all = "all" SUBSEP $1
    if (!(all in seen)) { seen[all] = 1; times["all"] = times["all"] " " $1 }
    rss[all] += $4; pss[all] += $5; thr[all] += $6; fil[all] += $7
  }
  function slope(name, arr,    n, i, t, k, sx, sy, sxx, sxy, d) {
    n = split(times[name], t, " ")
    for (i = 1; i <= n; i++) { k = name SUBSEP t[i]; sx += t[i]; sy += arr[k]; sxx += t[i] * t[i]; sxy += t[i] * arr[k] }
    d = n * sxx - sx * sx
    mean = n ? sy / n : 0
    return (n > 1 && d != 0) ? (n * sxy - sx * sy) / d * 3600 : 0
  }
  END {
    for (name in times) {
      r = slope(name, rss); rm = mean; p = slope(name, pss); pm = mean
      th = slope(name, thr); tm = mean; f = slope(name, fil); fm = mean
      printf "%-22s rss_kib %+9.0f/h (%+.2f%%/h of %.0f)  pss_kib %+9.0f/h (%+.2f%%/h of %.0f)  threads %+.2f/h (of %.1f)  files %+.2f/h (of %.1f)\n",
        name, r, rm ? 100 * r / rm : 0, rm, p, pm ? 100 * p / pm : 0, pm, th, tm, f, fm
    }
  }' "$out/soak.csv" | sort
((problems == 0)) || exit 1
