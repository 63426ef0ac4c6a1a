#!/usr/bin/env bash
# What a system install puts beside the programs, as the tools that read it judge it: the
# desktop entry (desktop-file-validate; it opens files and declares the tunes' type), the
# software centres' description (appstreamcli, offline; this version's release; the screenshot
# the build made for it), the manual page (man, every warning on), the tunes' file type
# (shared-mime-info's database with ours added: a .SND of any case is ours, a Sun .au file still
# audio/basic, through xdg-mime and gio) and debian/changelog's latest entry against the
# project's version and release date.
#
#     data_test.sh SOURCE_DIR BUILD_DIR VERSION RELEASE_DATE
#
# A check whose tool is not installed is skipped and said so; exit status 77 when any was.
set -uo pipefail

src=$1 build=$2 version=$3 date=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 skipped=0
fail() {
  echo "FAIL: $*"
  failed=1
}
have() {
  command -v "$1" >/dev/null && return 0
  echo "skipped: $2 ($1 is not installed)"
  skipped=1
  return 1
}

desktop=$src/host/sdl/cgapiano.desktop
if have desktop-file-validate "the desktop entry"; then
  said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
  [[ -z $said ]] || fail "desktop-file-validate says: $said"
fi
grep -qx 'Exec=cgapiano %f' "$desktop" || fail "the desktop entry does not pass the file it opens"
grep -qx 'MimeType=audio/x-cgapiano-snd;' "$desktop" || fail "the desktop entry has no tune type"

metainfo=$(echo "$build"/share/*.metainfo.xml)
if have appstreamcli "the AppStream description"; then
  appstreamcli validate --no-net "$metainfo" >"$work/as.txt" 2>&1 ||
    fail "appstreamcli: $(cat "$work/as.txt")"
fi
grep -q "<release version=\"$version\" date=\"$date\">" "$metainfo" ||
  fail "the description's release is not $version of $date"
grep -q '<screenshot type="default">' "$metainfo" || fail "the description shows no screenshot"
# The screenshot it names, made by the build to be published beside it: a PNG as large as it says.
header=$(od -An -tx1 -N24 "$build/share/screenshot.png" 2>/dev/null | tr -d ' \n')
[[ $header == 89504e470d0a1a0a0000000d49484452000003c0000002d0 ]] ||
  fail "share/screenshot.png is no 960x720 PNG (its first bytes: $header)"
grep -q 'width="960" height="720">.*screenshot.png</image>' "$metainfo" ||
  fail "the description's screenshot is not the 960x720 screenshot.png"

if have man "the manual page"; then
  MANWIDTH=80 man --warnings -l "$build/doc/cgapiano.6" >"$work/man.txt" 2>"$work/man.err"
  [[ ! -s $work/man.err ]] || fail "man warns: $(cat "$work/man.err")"
  grep -q "^cgapiano $version  *$date  *CGAPIANO(6)\$" "$work/man.txt" ||
    fail "the manual page's foot is not this version and date: $(tail -1 "$work/man.txt")"
fi

# The system's own types with ours added, in a database of the test's own.
if have update-mime-database "the tune file type" && have xdg-mime "the tune file type"; then
  mkdir -p "$work/data/mime/packages"
  cp /usr/share/mime/packages/freedesktop.org.xml "$src/host/sdl/cgapiano.mime.xml" \
    "$work/data/mime/packages/"
  update-mime-database "$work/data/mime" >/dev/null 2>&1 || fail "update-mime-database refused it"
  printf '\x06\x01\x04' >"$work/ODE.SND"
  printf '\x06\x01\x04' >"$work/ode.snd"
  printf '\x06\x01\x04' >"$work/Ode.Snd"
  printf '.snd\0\0\0\x18' >"$work/sun.au"
  query() {
    XDG_DATA_HOME=$work/none XDG_DATA_DIRS=$work/data XDG_CURRENT_DESKTOP= \
      xdg-mime query filetype "$1" 2>&1
  }
  for name in ODE.SND ode.snd Ode.Snd; do
    got=$(query "$work/$name")
    [[ $got == audio/x-cgapiano-snd ]] || fail "xdg-mime takes $name for [$got]"
  done
  got=$(query "$work/sun.au")
  [[ $got == audio/basic ]] || fail "xdg-mime takes a Sun audio file for [$got]"
  if have gio "the tune file type through GLib"; then
    info=$(XDG_DATA_HOME=$work/none XDG_DATA_DIRS=$work/data \
      gio info -a standard::content-type,standard::icon "$work/ODE.SND" 2>&1)
    grep -q "content-type: audio/x-cgapiano-snd" <<<"$info" || fail "gio: $info"
    grep -q "standard::icon: cgapiano," <<<"$info" || fail "gio gives no piano icon: $info"
  fi
fi

# The package's latest entry is this version, of this day.
changelog=$src/debian/changelog
first=$(head -1 "$changelog")
entry='^cgapiano \(([^)]*)\) '
[[ $first =~ $entry ]] || fail "debian/changelog's first line: $first"
[[ ${BASH_REMATCH[1]%-*} == "$version" ]] ||
  fail "debian/changelog is at ${BASH_REMATCH[1]}, the project at $version"
trailer=$(grep -m1 '^ -- ' "$changelog")
when=$(date -u -d "${trailer##*>  }" +%F 2>/dev/null)
[[ $when == "$date" ]] || fail "debian/changelog's entry is of [$when], the release of $date"

((failed)) && exit 1
((skipped)) && exit 77
echo "all checks passed"
exit 0
