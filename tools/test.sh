#!/usr/bin/env bash
# Builds everything and runs every test: a plain build and one under ASan and UBSan, the browser
# page end to end, a short run of each fuzz target, and the Debian package built, installed,
# checked and purged.
# On a fresh Debian 12 machine it first installs the packages it needs (run it as root there).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh cmake g++ make libgtest-dev libsdl2-dev libpulse-dev libcairo2-dev pkg-config clang \
  libclang-rt-14-dev xvfb xdotool openbox python3 librtmidi-dev libjack-jackd2-dev jackd2 \
  pulseaudio pulseaudio-utils libasound2-plugins pipewire pipewire-pulse wireplumber dbus libxtst-dev clang-format \
  planetblupi-music-midi mma bash-completion man-db \
  dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream xdg-utils libfile-mimeinfo-perl \
  shared-mime-info libglib2.0-bin libpipewire-0.3-dev python3-jack-client python3-numpy

jobs=$(nproc)

# Every C++ file of the tree as the repository's .clang-format lays it out.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCGAPIANO_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j"$jobs"

# Whole programs from outside that need more than the suite: the browser page in headless
# Chromium, and a short run of every fuzz target so a regression shows.
bash tests/web/run.sh
bash tools/fuzz.sh 15

# The tests labelled timing measure a real server's sound to the millisecond, each run alone. On a
# shared virtual machine the server's own real-time thread is now and then woken a cycle late (its
# own tools then drop sound too), so one of them may run up to three times; a fault of the
# program's fails every run.
suite() {
  ctest --output-on-failure -j"$jobs" -LE timing
  ctest --output-on-failure -L timing --repeat until-pass:3
}
(cd build/release && suite)
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 suite)

# The package as a user gets it: dpkg-buildpackage (the suite runs once more inside it), lintian,
# apt-get install, the installed files checked, apt-get purge.
CGAPIANO_JOBS="$jobs" bash tests/package/run.sh
