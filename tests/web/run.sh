#!/usr/bin/env bash
# The browser page end to end: installs what it needs (Debian's emscripten and chromium, npm's
# playwright-core and axe-core), builds the page and the native piano-sim, and plays the page in
# headless Chromium against the simulated host. Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

packages=(emscripten chromium cmake g++ make libcairo2-dev pkg-config)
# A node from elsewhere brings its own npm.
command -v npm >/dev/null || packages+=(nodejs npm)
bash "$root/tools/install_packages.sh" "${packages[@]}"

native=${CGAPIANO_WEB_NATIVE:-$root/build/web-native}
cross=${CGAPIANO_WEB_BUILD:-$root/build/web}
site=$cross/site
CGAPIANO_WEB_NATIVE=$native CGAPIANO_WEB_BUILD=$cross "$root/host/web/build.sh" "$site"
cmake --build "$native" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target piano-sim sndtool

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
artifacts=$cross/test-artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
CGAPIANO_WEB_SITE=$site PIANO_SIM=$native/host/sim/piano-sim SNDTOOL=$native/tools/sndtool/sndtool \
  CGAPIANO_WEB_ARTIFACTS=$artifacts \
  node --test piano.test.mjs
# Apart, so that the page test's idle measurement sees one page only.
CGAPIANO_WEB_SITE=$site PIANO_SIM=$native/host/sim/piano-sim CGAPIANO_WEB_ARTIFACTS=$artifacts \
  node --test midi.test.mjs
CGAPIANO_WEB_SITE=$site PIANO_SIM=$native/host/sim/piano-sim CGAPIANO_WEB_ARTIFACTS=$artifacts \
  node --test access.test.mjs
CGAPIANO_WEB_SITE=$site CGAPIANO_WEB_ARTIFACTS=$artifacts node --test update.test.mjs
CGAPIANO_WEB_SITE=$site PIANO_SIM=$native/host/sim/piano-sim CGAPIANO_WEB_ARTIFACTS=$artifacts \
  node --test record.test.mjs
