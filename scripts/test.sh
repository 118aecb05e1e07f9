#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the test suites of the normal build, then builds and
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/npm-deps.sh

status=0
scripts/build.sh default
ctest --preset default || status=1

if [ "${VELMO_SKIP_SANITIZE:-}" != "1" ]; then
  scripts/build.sh sanitize
  ctest --preset sanitize || status=1
fi

exit $status
