#!/usr/bin/env bash
# The Debian package end to end, on the machine it runs on: built by dpkg-buildpackage from a
# copy of the tree (its test suite running in the build), judged by lintian, installed with apt,
# checked from the installed paths (both programs answer, both manual pages render without a
# warning, the desktop entry and the metainfo validate, a .SND file is the piano's type, and the
# installed piano started on a folder shows that folder's tune in its menu under Xvfb), then
# purged, with every file it installed gone. Installs what it needs first (through sudo when not
# root); exits non-zero on any failure, purging the package on the way out.
#
#     tests/package/run.sh
#
# CGAPIANO_JOBS sets the build's parallel jobs, which its suite runs with too (4);
# CGAPIANO_DEB_BUILD_OPTIONS adds to
# DEB_BUILD_OPTIONS (nocheck leaves the suite out, for a quick look at the package alone).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

bash "$root/tools/install_packages.sh" dpkg-dev debhelper fakeroot lintian cmake g++ make pkgconf \
  libsdl2-dev libpulse-dev libcairo2-dev librtmidi-dev libjack-jackd2-dev libasound2-dev \
  libx11-dev libgtest-dev libxtst-dev python3 desktop-file-utils appstream man-db xdg-utils \
  libfile-mimeinfo-perl shared-mime-info libglib2.0-bin xvfb xdotool
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

version=$(sed -n 's/^project(cgapiano VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
release_date=$(sed -n 's/^set(CGAPIANO_RELEASE_DATE \(.*\))$/\1/p' "$root/CMakeLists.txt")
[[ -n $version && -n $release_date ]] || { echo "no version or release date in CMakeLists.txt"; exit 1; }
jobs=${CGAPIANO_JOBS:-4}
work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then
    echo "purging the package on the way out"
    "${sudo_cmd[@]}" apt-get purge -y -qq cgapiano >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The build tree's piano-sim and picture check, for the installed piano's picture.
native=${CGAPIANO_PACKAGE_NATIVE:-$root/build/release}
[[ -f $native/CMakeCache.txt ]] ||
  cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$native" -j"$jobs" --target piano-sim picture_check >/dev/null

echo "== building the package"
# The tracked files as the working tree has them: what a clone would build, and nothing made here.
mkdir "$work/cgapiano"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -x -C "$work/cgapiano"
start=$(date +%s%N)
if ! (cd "$work/cgapiano" && DEB_BUILD_OPTIONS="parallel=$jobs ${CGAPIANO_DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1; then
  grep -E "(error|warning):|\*\*\*Failed|FAIL" "$work/build.log" | head -40
  tail -30 "$work/build.log"
  echo "FAIL: dpkg-buildpackage failed (its errors and the last lines of its log above)"
  exit 1
fi
echo "built in $((($(date +%s%N) - start) / 1000000)) ms (dpkg-buildpackage -us -uc -b, parallel=$jobs)"
grep -E "tests passed|tests failed" "$work/build.log" || true
sed -n '/tests were skipped here:/,/^[^ ]/p;/No test was skipped/p' "$work/build.log"
debs=("$work"/cgapiano_"$version"_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "FAIL: no cgapiano_${version}_*.deb was made"; exit 1; }
ls "$work"/*.deb | sed 's|.*/|made |'

echo "== lintian"
lintian --fail-on error,warning --info "$work"/cgapiano_"$version"_*.changes >"$work/lintian.txt" 2>&1 ||
  fail "lintian reports errors or warnings"
cat "$work/lintian.txt"
grep -E '^[EW]: ' "$work/lintian.txt" && fail "lintian: errors or warnings above"

echo "== installing"
if dpkg-query -W -f='${Status}' cgapiano 2>/dev/null | grep -q "install ok installed"; then
  echo "a cgapiano package is installed already: purged first"
  "${sudo_cmd[@]}" apt-get purge -y -qq cgapiano >/dev/null
fi
installed=1
"${sudo_cmd[@]}" apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; echo "FAIL: apt-get install"; exit 1; }
# What dpkg says the package holds, each path with whether it was a directory.
dpkg -L cgapiano | while read -r path; do
  [[ -d $path && ! -L $path ]] && echo "d $path" || echo "f $path"
done >"$work/files.txt"
echo "$(grep -c '^f' "$work/files.txt") files installed"

echo "== the installed programs"
[[ $(command -v cgapiano) == /usr/bin/cgapiano ]] || fail "cgapiano is not /usr/bin/cgapiano"
got=$(/usr/bin/cgapiano --version) || fail "cgapiano --version failed"
[[ $got == "cgapiano $version" ]] || fail "cgapiano --version says [$got]"
/usr/bin/sndtool --help >"$work/sndtool-help.txt" || fail "sndtool --help failed"
[[ -s $work/sndtool-help.txt ]] || fail "sndtool --help said nothing"
got=$(/usr/bin/sndtool --version) || fail "sndtool --version failed"
[[ $got == *" $version" ]] || fail "sndtool --version says [$got]"
for page in /usr/share/man/man6/cgapiano.6.gz /usr/share/man/man1/sndtool.1.gz; do
  if [[ ! -f $page ]]; then
    fail "$page is not installed"
    continue
  fi
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" ||
    fail "man -l $page failed"
  [[ ! -s $work/page.err ]] || fail "man warns on $page: $(cat "$work/page.err")"
  [[ $(wc -l <"$work/page.txt") -gt 20 ]] || fail "$page renders as almost nothing"
done
said=$(desktop-file-validate /usr/share/applications/cgapiano.desktop 2>&1) ||
  fail "desktop-file-validate: $said"
[[ -z $said ]] || fail "desktop-file-validate says: $said"
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml >"$work/as.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/as.txt")"
printf '\x06\x01\x04' >"$work/x.SND"
got=$(xdg-mime query filetype "$work/x.SND")
[[ $got == audio/x-cgapiano-snd ]] || fail "xdg-mime query filetype x.SND says [$got]"
bash "$root/tests/desktop/command_line_test.sh" /usr/bin/cgapiano "$version" >"$work/cli.txt" ||
  { cat "$work/cli.txt"; fail "the installed program's command line"; }
bash "$root/tests/desktop/start_folder_test.sh" /usr/bin/cgapiano "$native/host/sim/piano-sim" \
  "$native/tests/desktop/picture_check" || fail "the installed piano did not show the folder's tune"

echo "== purging"
"${sudo_cmd[@]}" apt-get purge -y -qq cgapiano >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge"; }
installed=0
if dpkg-query -W -f='${Status}' cgapiano 2>/dev/null | grep -q "installed"; then
  fail "dpkg still lists cgapiano: $(dpkg-query -W -f='${Status}' cgapiano)"
fi
left=0
while read -r kind path; do
  [[ $path == /. ]] && continue
  [[ -e $path || -L $path ]] || continue
  # A directory stays when another package holds it too.
  [[ $kind == d ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
  echo "left behind: $path"
  left=1
done <"$work/files.txt"
((left)) && fail "the purge left files behind"
got=$(xdg-mime query filetype "$work/x.SND")
[[ $got != audio/x-cgapiano-snd ]] || fail "after the purge x.SND is still the piano's type"

((failed)) && exit 1
echo "the package built, installed, worked and purged cleanly"
