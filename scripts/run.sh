#!/usr/bin/env bash
# Builds and runs the client: scripts/run.sh [client options]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/npm-deps.sh
scripts/build.sh default
exec build/default/bin/velmoapp "$@"
