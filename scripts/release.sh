#!/usr/bin/env bash
# The release command: builds the program for Linux and Windows in release mode and writes everything a release
# ships into one folder (default dist/, or $VELMO_RELEASE_OUT):
#
#   dist/store/desktopapp/autoupdate/linux-amd64.json, windows-amd64.json     the manifests
#   dist/store/desktopapp/autoupdate/<version>/linux-amd64.tar.gz, windows-amd64.zip
#                                                    the archives: copy dist/store/desktopapp/ to the release store
#   dist/packages/velmoapp_<version>_amd64.deb       the system-wide Linux package
#   dist/packages/velmoapp-<version>-setup.exe       the Windows installer, where the build has one
#
#   scripts/release.sh [-DSETTING=value ...]
#
# The arguments are CMake settings for both builds: the real service addresses and the client secret (README,
# "For packagers"); without them the release talks to the development stack on loopback. The environment's
# VELMO_WEBVIEW2_LOADER and VELMO_WEBVIEW2_BOOTSTRAPPER name the web view runtime's files the Windows release
# carries. The version is the project's (the top-level CMakeLists.txt). The packing itself is
# cmake/release_pack.cmake, the step the tests and the development stack use on the normal builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${VELMO_RELEASE_OUT:-$root/dist}
case "$out" in /*) ;; *) out=$root/$out ;; esac

scripts/install-deps.sh
scripts/npm-deps.sh

version=$(sed -n 's/^project(velmo VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "release.sh: no project version in CMakeLists.txt" >&2
  exit 1
fi
echo "release $version into $out"
rm -rf "$out"
mkdir -p "$out/store/desktopapp" "$out/packages"

# Each build writes its platform's manifest and archive into the one store folder.
common=(-DVELMO_RELEASE_DIR="$out/store/desktopapp" "$@")
cmake --preset release-linux "${common[@]}" >/dev/null
cmake --build build/release-linux --target velmo_release -j2
cmake --preset release-windows "${common[@]}" -DVELMO_WEBVIEW2_LOADER="${VELMO_WEBVIEW2_LOADER:-}" \
  -DVELMO_WEBVIEW2_BOOTSTRAPPER="${VELMO_WEBVIEW2_BOOTSTRAPPER:-}" >/dev/null
cmake --build build/release-windows --target velmo_release -j2

# The .deb from the Linux build, as it was built (packing builds nothing).
cpack -G DEB --config build/release-linux/CPackConfig.cmake -B "$out/packages/.cpack" >/dev/null
mv "$out/packages/.cpack/velmoapp_${version}_amd64.deb" "$out/packages/"
rm -rf "$out/packages/.cpack"

# The Windows installer, where the build defines its target.
if cmake --build build/release-windows --target help | grep -q '^velmo_installer:'; then
  cmake --build build/release-windows --target velmo_installer -j2
  cp "build/release-windows/velmoapp-${version}-setup.exe" "$out/packages/"
else
  echo "release.sh: this build has no Windows installer (no velmo_installer target)"
fi

echo "release $version:"
(cd "$out" && find . -type f | sort | sed 's|^\./|  |')
# Without the runtime maker's two files the Windows program carries the tests' stand-in bootstrapper and the
# release no loader: such a release runs only where a loader is installed beside it and must not reach users.
if [ -z "${VELMO_WEBVIEW2_LOADER:-}" ] || [ -z "${VELMO_WEBVIEW2_BOOTSTRAPPER:-}" ]; then
  echo "release.sh: WARNING: VELMO_WEBVIEW2_LOADER and VELMO_WEBVIEW2_BOOTSTRAPPER were not both given; the" \
    "Windows release carries the tests' stand-in bootstrapper or no loader and is not for users" >&2
fi
