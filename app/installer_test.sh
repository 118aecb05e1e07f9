#!/usr/bin/env bash
# The Windows installer under wine, as a user runs it: a silent install puts the program, the node library and the
# uninstaller into %LocalAppData%\Programs\velmoapp, a Start-menu shortcut to the program and an uninstall entry
# under the current user's key; the program starts from the shortcut's target; a silent uninstall, started as
# Windows starts it from the uninstall entry, removes all of that together with the start-at-login value and what
# the self-updater leaves beside the program, and keeps the user's data folder (%AppData%\velmoapp).
#
# installer_test.sh WINE_RUN PREFIX INSTALLER VERSION PROGRAM
#   WINE_RUN   cmake/wine-run.sh; PREFIX the test run's wine prefix, made and warmed up by scripts/test-windows.sh
#   INSTALLER  velmoapp-<version>-setup.exe, built without a web view loader library
#   VERSION    the project version the installer was built with
#   PROGRAM    the velmoapp.exe the installer was built from
set -euo pipefail
wine_run=$1 prefix=$2 installer=$3 version=$4 program=$5

w() { "$wine_run" "$prefix" "$@"; }
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command; a non-zero status is a failure of the test
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
die() {
  echo "FAILED: $*" >&2
  exit 1
}

# Windows paths of the prefix's user and their places on this side.
win_env() { w cmd /c echo "%$1%" </dev/null | tr -d '\r'; }
unix_path() { w winepath -u "$1" </dev/null | tr -d '\r'; }
local_appdata=$(win_env LOCALAPPDATA)
appdata=$(win_env APPDATA)
install_dir_win="$local_appdata\\Programs\\velmoapp"
install_dir=$(unix_path "$install_dir_win")
data_dir=$(unix_path "$appdata\\velmoapp")
shortcut=$(unix_path "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Velmo.lnk")
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\velmoapp'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
[ -n "$local_appdata" ] && [ -n "$install_dir" ] && [ -n "$data_dir" ] || die "no user folders in the prefix"

# The prefix is the test run's own; what an earlier run of this test may have left is cleared first.
rm -rf "$install_dir" "$data_dir" "$shortcut"
w reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
w reg delete "$run_key" /v velmoapp /f >/dev/null 2>&1 || true

# The target of a shell link: the local base path (and common path suffix) of the link's LinkInfo structure, where
# a shortcut to a file on a local drive holds the file's path.
link_target() {
  local file=$1
  u16() { od -An -tu2 -j "$1" -N2 "$file" | tr -d ' '; }
  u32() { od -An -tu4 -j "$1" -N4 "$file" | tr -d ' '; }
  cstring() { dd if="$file" bs=1 skip="$1" count=520 status=none | tr '\0' '\n' | sed -n 1p; }
  local flags offset
  flags=$(u32 20)
  offset=76  # the header's size
  if ((flags & 1)); then  # HasLinkTargetIDList: an ID list, with its size in front, comes first
    offset=$((offset + 2 + $(u16 76)))
  fi
  ((flags & 2)) || return 1  # HasLinkInfo
  (($(u32 $((offset + 8))) & 1)) || return 1  # VolumeIDAndLocalBasePath
  echo "$(cstring $((offset + $(u32 $((offset + 16))))))$(cstring $((offset + $(u32 $((offset + 24))))))"
}

# A silent install.
w "$installer" /S </dev/null || die "the silent install ended with status $?"
check "the program is installed as built" cmp -s "$program" "$install_dir/velmoapp.exe"
check "the node library is installed" test -f "$install_dir/velmonetlibamd64.dll"
check "the uninstaller is installed" test -f "$install_dir/uninstall.exe"
check "no web view loader is installed when the build has none" test ! -e "$install_dir/WebView2Loader.dll"
check "the Start-menu shortcut exists" test -f "$shortcut"
entry=$(w reg query "$uninstall_key" </dev/null | tr -d '\r') || die "no uninstall entry after the install"
check "the uninstall entry names the version" grep -Eq "DisplayVersion +REG_SZ +$version\$" <<<"$entry"
uninstall_string=$(sed -nE 's/^ +UninstallString +REG_SZ +(.*)$/\1/p' <<<"$entry")
check "the uninstall entry names the installed uninstaller" \
  test "$uninstall_string" = "\"$install_dir_win\\uninstall.exe\""

# The program, started from the shortcut's target.
target=$(link_target "$shortcut") || die "the shortcut holds no local path"
check "the shortcut points at the installed program" test "$target" = "$install_dir_win\\velmoapp.exe"
help_status=0
help=$(w "$target" --help </dev/null 2>&1) || help_status=$?
check "--help ends with status 0" test "$help_status" = 0
check "--help prints the usage of the installed program" grep -qF "Usage of $target:" <<<"$help"
# A plain start makes the user's data folder and its log, and ends with status 1 where it looks for the web view
# loader library beside itself, which this installer does not carry.
start_status=0
w "$target" </dev/null >/dev/null 2>&1 || start_status=$?
check "a start without a web view loader ends with status 1" test "$start_status" = 1
check "the start logs that the loader beside the installed program is missing" \
  grep -qF "load the web view loader ${install_dir_win//\\/\\\\}\\\\WebView2Loader.dll" "$data_dir/log.log"

# What a signed-in user's starts and the self-updater leave: the start-at-login value, the update folder with the
# time of the last check, the program and library set aside by an update.
w reg add "$run_key" /v velmoapp /t REG_SZ /d "\"$target\" --minimized" /f </dev/null >/dev/null ||
  die "cannot write the start-at-login value"
mkdir -p "$install_dir/autoupdate"
date -u +%Y-%m-%dT%H:%M:%SZ >"$install_dir/autoupdate/cktime"
cp "$install_dir/velmoapp.exe" "$install_dir/.velmoapp.exe.old"
cp "$install_dir/velmonetlibamd64.dll" "$install_dir/.velmonetlibamd64.dll.old"

# A silent uninstall, started as the uninstall entry says. The uninstaller runs from a copy of itself in the
# temporary folder, so that it can remove its own file, and the started one ends at once: the test waits until the
# uninstall entry, which it removes last, is gone.
[[ $uninstall_string == \"*\" ]] || die "the uninstall command is not a quoted path: $uninstall_string"
uninstaller=${uninstall_string:1:-1}
w "$uninstaller" /S </dev/null || die "the silent uninstall ended with status $?"
gone=0
for _ in $(seq 120); do
  if ! w reg query "$uninstall_key" </dev/null >/dev/null 2>&1; then
    gone=1
    break
  fi
  sleep 0.5
done
[ "$gone" = 1 ] || die "the uninstall entry is still there a minute after the uninstall started"
check "the program folder is removed" test ! -e "$install_dir"
check "the Start-menu shortcut is removed" test ! -e "$shortcut"
run_status=0
w reg query "$run_key" /v velmoapp </dev/null >/dev/null 2>&1 || run_status=$?
check "the start-at-login value is removed" test "$run_status" = 1
check "the user's data folder stays" test -f "$data_dir/log.log"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
