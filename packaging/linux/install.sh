#!/bin/sh
# Installs the Velmo desktop client for the current user from the unpacked release archive this script lies in:
#
#   tar xzf linux-amd64.tar.gz && linux-amd64/install.sh            install (or update) for this user
#   linux-amd64/install.sh --uninstall                              remove it again
#
# The program and its node library go to ~/.local/share/velmoapp (the user's own folder, so that the client's
# self-update can replace them), the menu entry to ~/.local/share/applications and the icon to the hicolor theme
# (all under $XDG_DATA_HOME when it is set). No root rights are needed. Uninstalling removes these and the
# start-at-login entry the client makes; the user's data (sign-in, log) in ~/.config/velmoapp stays.
set -eu

data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
app=$data/velmoapp
desktop=$data/applications/velmoapp.desktop
icon=$data/icons/hicolor/128x128/apps/velmoapp.png
autostart=$config/autostart/velmoapp.desktop

# Lets the desktop see a changed icon at once where the user keeps an icon cache. Menus notice the entry
# themselves; it declares no file types, so the desktop database has nothing to learn from it.
refresh() {
  if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
  fi
}

# Removes `dir` and its parents up to (not including) `stop` while they are empty.
prune() {
  dir=$1
  stop=$2
  while [ "$dir" != "$stop" ] && [ -d "$dir" ] && rmdir "$dir" 2>/dev/null; do
    dir=$(dirname "$dir")
  done
}

case "${1:-}" in
--uninstall)
  rm -f "$app/velmoapp" "$app/libvelmonet.so" "$desktop" "$icon"
  # What the self-updater keeps beside the program: its folder and the set-aside copies of an update.
  rm -rf "$app/autoupdate"
  rm -f "$app"/.velmoapp.* "$app"/.libvelmonet.so.* "$app"/libvelmonet.so.backup
  # The start-at-login entry names this program; one that names another stays.
  if [ -f "$autostart" ] && grep -qF -e "Exec=$app/velmoapp " -e "Exec=\"$app/velmoapp\"" "$autostart"; then
    rm -f "$autostart"
    prune "$config/autostart" "$config"
  fi
  prune "$app" "$data"
  prune "$(dirname "$desktop")" "$data"
  prune "$(dirname "$icon")" "$data"
  refresh
  echo "velmoapp removed (your data in $config/velmoapp is kept)"
  exit 0
  ;;
"") ;;
*)
  echo "usage: $0 [--uninstall]" >&2
  exit 2
  ;;
esac

src=$(cd "$(dirname "$0")" && pwd)
for f in linux-amd64 libvelmonet.so velmoapp.desktop velmoapp.png; do
  if [ ! -f "$src/$f" ]; then
    echo "install.sh: $src/$f is missing; run the script from the unpacked release archive" >&2
    exit 1
  fi
done

# The menu entry names the program by its full path, which must then be a plain desktop entry value.
case "$app" in
*[\"\`\$\\]* | *"
"*)
  echo "install.sh: cannot name $app in a menu entry (it holds a quote, \$, \\ or a line break)" >&2
  exit 1
  ;;
esac

mkdir -p "$app" "$(dirname "$desktop")" "$(dirname "$icon")"
# Each file is written beside its place and renamed over it, so that a running client keeps its old files.
cp "$src/libvelmonet.so" "$app/.libvelmonet.so.new"
chmod 0644 "$app/.libvelmonet.so.new"
mv -f "$app/.libvelmonet.so.new" "$app/libvelmonet.so"
cp "$src/linux-amd64" "$app/.velmoapp.new"
chmod 0755 "$app/.velmoapp.new"
mv -f "$app/.velmoapp.new" "$app/velmoapp"
# The menu entry starts this copy by its full path: ~/.local/share/velmoapp is not on the search path.
awk -v exec="Exec=\"$app/velmoapp\"" '$0 == "Exec=velmoapp" { $0 = exec } { print }' "$src/velmoapp.desktop" >"$desktop.new"
mv -f "$desktop.new" "$desktop"
cp "$src/velmoapp.png" "$icon"
refresh
echo "velmoapp installed in $app; start it from the application menu (\"Velmo\") or as $app/velmoapp"
