#!/usr/bin/env bash
# Builds the web UI into web/dist, which the CMake build packs into mirel_ai.
# `npm ci` runs only when node_modules does not match package-lock.json, and
# the build only when a source is newer than the last build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

ensure_npm() {
  command -v npm >/dev/null 2>&1 && return
  echo "web: installing Node.js and npm"
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq nodejs npm
}

# npm ci in folder $1 unless its node_modules already matches its lock file.
npm_packages() {
  local dir=$1 stamp want
  stamp="$dir/node_modules/.mirel-lock.sha256"
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
}

ensure_npm
npm_packages "$root/web"
[ "${1:-}" = "--with-e2e" ] && npm_packages "$root/tests/e2e"

dist="$root/web/dist/index.html"
if [ ! -f "$dist" ] || [ -n "$(find "$root/web/src" "$root/web/public" "$root/web/index.html" \
    "$root/web/package-lock.json" "$root/web/vite.config.ts" "$root/web/tsconfig.json" -newer "$dist" -print -quit)" ]; then
  (cd "$root/web" && npm run --silent build >/dev/null)
fi
