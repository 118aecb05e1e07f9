#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the C++ files' formatting, builds, runs the test suites of the
# normal build, then builds and tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then cross-builds
# the Windows test programs and runs them under wine, then builds the parsers' fuzz targets and runs each briefly over its seed inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/npm-deps.sh

status=0
scripts/check-format.sh || status=1
scripts/build.sh default
ctest --preset default || status=1

if [ "${VELMO_SKIP_SANITIZE:-}" != "1" ]; then
  scripts/build.sh sanitize
  ctest --preset sanitize || status=1
fi

if [ "${VELMO_SKIP_WINDOWS:-}" != "1" ]; then
  scripts/test-windows.sh || status=1
fi

if [ "${VELMO_SKIP_FUZZ:-}" != "1" ]; then
  scripts/fuzz.sh --ci || status=1
fi

exit $status
