#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with. Installs only what is missing, so a
# second run does nothing. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates mold
  libcurl4-openssl-dev libboost1.81-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev zlib1g-dev
  libarchive-dev libfmt-dev libbz2-dev bsdiff
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev clang-format
  xvfb xauth x11-apps x11-utils imagemagick dbus dbus-x11 at-spi2-core webkit2gtk-driver chromium curl
  # The Linux packages and their checks: CPack finds the .deb's dependencies with dpkg-shlibdeps.
  dpkg-dev desktop-file-utils appstream lintian
  # bench/soak.sh reads the driver's and the stack's JSON answers; bench/signin_rounds.sh clicks and types.
  jq xdotool
  # The Windows cross build (linked by lld-19, see cmake/mingw-lld.sh) and wine to run its tests.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev lld-19 wine wine64 winbind
  # The Windows installer (makensis).
  nsis
)
# Node.js may come from another package that carries npm itself; install Debian's only when npm is absent.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
