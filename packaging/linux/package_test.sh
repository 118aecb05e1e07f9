#!/usr/bin/env bash
# The Linux packages of a build, as a user and the distribution's tools meet them:
#
#   packaging/linux/package_test.sh BUILD_DIR VERSION
#
# 1. The .deb, packed by CPack from the build's program: lintian, desktop-file-validate and appstreamcli find no
#    error; it installs into a scratch root with dpkg (no root rights needed, nothing of the system is touched); the
#    program started from it by its launcher shows the sign-in screen on a virtual display; removing the package
#    leaves nothing behind.
# 2. The per-user install script from the release archive the build packed (release_next/): it installs into the
#    user's data folder with a valid menu entry, the installed program runs, and uninstalling removes every file it
#    made and the start-at-login entry that names the program.
#
# Screenshots go to BUILD_DIR/e2e-artifacts/package/. Ends with "N passed, 0 failed" or the failed checks.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
shots=$build/e2e-artifacts/package
mkdir -p "$shots"
passed=0
failed=0
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1" >&2
}
# check DESCRIPTION COMMAND...: runs the command and counts it; its output is shown when it fails.
check() {
  local what=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then pass "$what"; else
    cat "$work/check.out" >&2
    fail "$what"
  fi
}

# Files and folders under `root`, left out the package manager's own database.
leftovers() {
  (cd "$1" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
    -not -path './var/lib/dpkg/*' | sort)
}

# --- the .deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack makes the .deb"
  echo "$passed passed, $failed failed"
  exit 1
}
deb=$work/deb/velmoapp_${version}_amd64.deb
check "cpack makes $(basename "$deb")" test -f "$deb"

check "lintian reports no error" lintian --fail-on error --tag-display-limit 0 "$deb"
dpkg-deb -x "$deb" "$work/unpacked"
check "desktop-file-validate accepts the menu entry" \
  desktop-file-validate "$work/unpacked/usr/share/applications/velmoapp.desktop"
check "appstreamcli accepts the metainfo" \
  appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/com.velmo.velmoapp.metainfo.xml"
check "no development stack in the package" \
  bash -c "! dpkg-deb -c '$deb' | grep -q devstack"

# A scratch root with an empty package database. dpkg installs into it without root rights; the libraries the
# program needs come from the running system, so their packages are not looked for in the scratch database.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg "--root=$root" --force-not-root --force-depends --log=/dev/null)
check "dpkg installs the package into the scratch root" "${dpkg_root[@]}" -i "$deb"
for f in usr/lib/velmoapp/velmoapp usr/lib/velmoapp/libvelmonet.so usr/share/applications/velmoapp.desktop \
  usr/share/icons/hicolor/128x128/apps/velmoapp.png usr/share/metainfo/com.velmo.velmoapp.metainfo.xml; do
  check "installed: /$f" test -f "$root/$f"
done
check "the launcher /usr/bin/velmoapp leads to the program" test "$root/usr/bin/velmoapp" -ef \
  "$root/usr/lib/velmoapp/velmoapp"

# The installed program, started by its launcher on a virtual display with a fresh user folder, reaches the
# sign-in screen. The window is found by its title; the screen is the sign-in screen when its "Login" button's
# colours (the violet and the cyan of the brand gradient) are on it.
home=$work/home
mkdir -p "$home/config" "$home/runtime"
chmod 0700 "$home/runtime"
cat >"$work/start.sh" <<EOF
#!/usr/bin/env bash
set -u
XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" "$root/usr/bin/velmoapp" >"$work/program.out" 2>&1 &
program=\$!
result=1
for _ in \$(seq 120); do
  window=\$(xwininfo -root -tree | awk '/"velmoapp \\| $version"/ { print \$1; exit }')
  if [ -n "\$window" ]; then
    import -window "\$window" "$shots/signin.png" 2>/dev/null
    # The share of the window's pixels near each brand colour.
    violet=\$(convert "$shots/signin.png" -fuzz 12% -fill white -opaque '#8f4ae3' -fill black +opaque white \\
      -format '%[fx:mean]' info: 2>/dev/null || echo 0)
    cyan=\$(convert "$shots/signin.png" -fuzz 12% -fill white -opaque '#6ce7e4' -fill black +opaque white \\
      -format '%[fx:mean]' info: 2>/dev/null || echo 0)
    if awk -v v="\$violet" -v c="\$cyan" 'BEGIN { exit !(v > 0.001 && c > 0.001) }'; then
      result=0
      break
    fi
  fi
  kill -0 \$program 2>/dev/null || break
  sleep 1
done
kill -TERM \$program 2>/dev/null
wait \$program
exit \$result
EOF
chmod +x "$work/start.sh"
if "$(dirname "$0")/../../cmake/xvfb-run.sh" "$work/start.sh"; then
  pass "the installed program shows the sign-in screen ($shots/signin.png)"
else
  fail "the installed program shows the sign-in screen ($shots/signin.png)"
  cat "$work/program.out" >&2 || true
fi
check "the program logged its first start" grep -q '"message":"token from config is not valid"' \
  "$home/config/velmoapp/log.log"

check "dpkg removes the package" "${dpkg_root[@]}" --purge velmoapp
left=$(leftovers "$root")
check "removal leaves nothing (left: ${left:-nothing})" test -z "$left"

# --- the per-user install from the release archive
manifest=$build/release_next/autoupdate/linux-amd64.json
next=$(sed -n 's/.*"Version":"\([^"]*\)".*/\1/p' "$manifest")
mkdir -p "$work/archive"
tar -xzf "$build/release_next/autoupdate/$next/linux-amd64.tar.gz" -C "$work/archive"
user=$work/user
mkdir -p "$user"
# A clean environment: the script finds the user's folders from HOME alone.
as_user=(env -i "HOME=$user" "PATH=$PATH")
check "install.sh installs for the user" "${as_user[@]}" "$work/archive/linux-amd64/install.sh"
data=$user/.local/share
check "installed: the program" test -x "$data/velmoapp/velmoapp"
check "installed: the node library" test -f "$data/velmoapp/libvelmonet.so"
check "installed: the icon" test -f "$data/icons/hicolor/128x128/apps/velmoapp.png"
check "desktop-file-validate accepts the user's menu entry" \
  desktop-file-validate "$data/applications/velmoapp.desktop"
check "the menu entry starts the installed program" \
  grep -qxF "Exec=\"$data/velmoapp/velmoapp\"" "$data/applications/velmoapp.desktop"
# It makes its folder in the user's configuration folder before it reads its options.
check "the installed program runs" bash -c \
  "env -i HOME='$user' '$data/velmoapp/velmoapp' --help 2>&1 | grep -q 'Run application minimized'"
# What the program leaves in the user's folders when it ran: its data, the start-at-login entry that names it,
# and an update's folder beside it.
mkdir -p "$user/.config/velmoapp" "$user/.config/autostart" "$data/velmoapp/autoupdate"
echo '{}' >"$user/.config/velmoapp/log.log"
printf '[Desktop Entry]\nType=Application\nName=velmoapp\nExec=%s --minimized\n' "$data/velmoapp/velmoapp" \
  >"$user/.config/autostart/velmoapp.desktop"
touch "$data/velmoapp/autoupdate/cktime"
check "install.sh --uninstall removes it" "${as_user[@]}" "$work/archive/linux-amd64/install.sh" --uninstall
left=$(cd "$user" && find . -mindepth 1 -not -path './.config' -not -path './.config/velmoapp' \
  -not -path './.config/velmoapp/log.log' -not -path './.local' -not -path './.local/share' | sort)
check "uninstalling leaves only the user's data (left: ${left:-nothing})" test -z "$left"

echo "$passed passed, $failed failed"
((failed == 0))
