#!/usr/bin/env bash
# Configures (once) and builds one preset: scripts/build.sh [default|sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
# Configure every time (a second or two): component folders join the build when they appear.
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
