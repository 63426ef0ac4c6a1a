#!/usr/bin/env bash
# Builds the browser page: a native build draws the pictures and the icon, then emscripten compiles the piano
# against them. The page ends up in one folder (default build/web/site) for any static server.
#   host/web/build.sh [SITE_DIR]
# CGAPIANO_WEB_NATIVE and CGAPIANO_WEB_BUILD name the two build folders (default build/web-native
# and build/web).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${CGAPIANO_WEB_NATIVE:-$root/build/web-native}
cross=${CGAPIANO_WEB_BUILD:-$root/build/web}
site=${1:-$cross/site}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Debian's emscripten runs its optimiser on the system's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCGAPIANO_DESKTOP=OFF \
  -DCGAPIANO_TESTS=OFF >/dev/null
cmake --build "$native" -j"$jobs" --target cgapiano_data cgapiano_icon

# -U: a folder configured before the page was a plain subdirectory still names its old include.
emcmake cmake -S "$root" -B "$cross" -DCMAKE_BUILD_TYPE=Release -UCMAKE_PROJECT_cgapiano_INCLUDE \
  -DCGAPIANO_PICTURES_CPP="$native/generated/pictures.cpp" -DCGAPIANO_ICON_DIR="$native/tools/icon" \
  -DCGAPIANO_DESKTOP=OFF -DCGAPIANO_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=-fexceptions -DCMAKE_EXE_LINKER_FLAGS=-fexceptions \
  -DCGAPIANO_WEB_SITE="$site" >/dev/null
cmake --build "$cross" -j"$jobs" --target cgapiano_site
echo "page built in $site"
