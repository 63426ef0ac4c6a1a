#!/usr/bin/env bash
# The browser page end to end: installs what it needs (Debian's emscripten and chromium, npm's
# playwright-core), builds the page and the native piano-sim, and plays the page in headless
# Chromium against the simulated host. Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

packages=(emscripten chromium nodejs npm cmake g++ make libcairo2-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A node from elsewhere brings its own npm.
if command -v npm >/dev/null; then
  missing=("${missing[@]/npm/}")
  missing=("${missing[@]/nodejs/}")
fi
read -r -a missing <<<"${missing[*]:-}"
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

native=${CGAPIANO_WEB_NATIVE:-$root/build/web-native}
cross=${CGAPIANO_WEB_BUILD:-$root/build/web}
site=$cross/site
CGAPIANO_WEB_NATIVE=$native CGAPIANO_WEB_BUILD=$cross "$root/host/web/build.sh" "$site"
cmake --build "$native" -j"$(nproc)" --target piano-sim

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
artifacts=$cross/test-artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
CGAPIANO_WEB_SITE=$site PIANO_SIM=$native/host/sim/piano-sim CGAPIANO_WEB_ARTIFACTS=$artifacts \
  node --test piano.test.mjs
