#!/usr/bin/env bash
# Installs the npm packages of every JavaScript folder that has a package-lock.json (npm ci), only when the lock
# file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."
for lock in frontend/package-lock.json shell/runtimejs/package-lock.json tests/e2e/package-lock.json \
  tests/html5diff/package-lock.json; do
  [ -f "$lock" ] || continue
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.velmo-lock"
  if [ -f "$stamp" ] && cmp -s "$lock" "$stamp"; then continue; fi
  (cd "$dir" && npm ci --no-audit --no-fund)
  cp "$lock" "$stamp"
done
