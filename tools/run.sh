#!/usr/bin/env bash
# Builds the desktop program and starts it. On Debian 12 it first installs what the build needs
# (through sudo when not run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ make pkg-config libsdl2-dev libpulse-dev libgtest-dev libcairo2-dev \
  librtmidi-dev libjack-jackd2-dev libpipewire-0.3-dev

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target cgapiano
exec build/release/host/sdl/cgapiano
